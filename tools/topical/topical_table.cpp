/*
 * Exposes the table bytes linked into the program as a view between two symbols, without copying
 * them.
 */
#include "topical_table.hpp"

extern "C" const char selvane_topical_table[];
extern "C" const char selvane_topical_table_end[];

namespace scripture {

std::string_view embedded_topical_table() {
  return {selvane_topical_table,
          static_cast<std::size_t>(selvane_topical_table_end - selvane_topical_table)};
}

}  // namespace scripture
