/*
 * Checks how the config, data, resource, documents and home folders are derived from environment
 * variables and the path of the program. The tests change the real environment of the process and
 * then resolve the folders, so the variables must be set before each call.
 */
#include "core/folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A null value removes the variable, which is a different case from setting it to an empty string.
void set(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

TEST(Folders, FollowXdgThenHomeWithTheApplicationId) {
  struct Case {
    const char* home;
    const char* config;
    const char* data;
    fs::path expected_config, expected_data;
  };
  const Case cases[] = {
      {"/h", "/c", "/d", "/c/com.selvane.bible", "/d/com.selvane.bible"},
      {"/h", nullptr, nullptr, "/h/.config/com.selvane.bible", "/h/.local/share/com.selvane.bible"},
      // Relative XDG values are not valid and fall back to the home folder.
      {"/h", "rel", "", "/h/.config/com.selvane.bible", "/h/.local/share/com.selvane.bible"},
  };
  // The environment is shared by the whole process, so each case sets all three variables and
  // inherits nothing from the case before.
  for (const auto& c : cases) {
    set("HOME", c.home);
    set("XDG_CONFIG_HOME", c.config);
    set("XDG_DATA_HOME", c.data);
    app::Folders folders = app::resolve_folders("/opt/selvane/selvane-bible");
    EXPECT_EQ(folders.config, c.expected_config);
    EXPECT_EQ(folders.data, c.expected_data);
    // The resources folder is the parent of the program path passed in, whatever the environment
    // says.
    EXPECT_EQ(folders.resources, fs::path("/opt/selvane"));
    EXPECT_EQ(folders.home, fs::path(c.home));
    EXPECT_EQ(app::documents_folder(folders), fs::path(c.home) / "Documents");
  }
}

TEST(Folders, HomeFallsBackToTheUserDatabase) {
  set("HOME", nullptr);
  passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(app::home_folder(), fs::path(entry->pw_dir));
  set("HOME", "relative/home");
  // A relative HOME counts as no HOME, so the answer is still the folder from the user database.
  EXPECT_EQ(app::home_folder(), fs::path(entry->pw_dir));
}

TEST(Folders, DocumentsNeedAHomeFolder) {
  app::Folders folders;
  auto documents = app::documents_folder(folders);
  ASSERT_FALSE(documents.has_value());
  EXPECT_EQ(documents.error(), "The home folder could not be found.");
}
