/*
 * Checks that scanned font names come out sorted, without duplicates or names starting with a dot,
 * and that a fixed list stands in when none remain. Fixed scans cover the tidying; the last test
 * runs the real system scan.
 */
#include "core/fonts.hpp"

#include <gtest/gtest.h>

#include <set>

using Names = std::vector<std::string>;

TEST(Fonts, TidySortsByLowerCaseKeepsCaseVariantsInScanOrderAndDropsEveryDuplicate) {
  struct Case {
    Names scanned;
    Names expected;
  };
  // Order is by the bytes of the lower-cased name: "ab" precedes "B" although a capital B is the
  // smaller byte, and "Éclat" follows "Zeta" because its first UTF-8 byte is above every ASCII
  // letter.
  const Case cases[] = {
      {{"arial", "Arial", "Zapfino"}, {"arial", "Arial", "Zapfino"}},
      {{"Arial", "Arial"}, {"Arial"}},
      // A neighbour-only removal keeps the second "Arial" here.
      {{"Arial", "arial", "Arial", "DejaVu Sans"}, {"Arial", "arial", "DejaVu Sans"}},
      {{".SF NS", "Noto Sans", ".Hidden"}, {"Noto Sans"}},
      {{"Éclat", "eclat", "Zeta"}, {"eclat", "Zeta", "Éclat"}},
      {{"ab", "a", "B"}, {"a", "ab", "B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(app::tidy_font_names(c.scanned), c.expected);
}

TEST(Fonts, FallsBackToTheFixedListWhenNothingIsLeft) {
  Names fallback{"Arial", "Courier New", "Georgia", "Helvetica", "Helvetica Neue", "Times New Roman", "Verdana"};
  EXPECT_EQ(app::tidy_font_names({}), fallback);
  EXPECT_EQ(app::tidy_font_names({".Only Hidden"}), fallback);
}

TEST(Fonts, SystemScanHasNoExactDuplicates) {
  Names names = app::system_fonts();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}
