// Which local files the pages may load: pictures inside the profiles folder, under the cap.
#include "asset_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fake_host.hpp"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // bytes are on disk before the next step reads the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(AssetFiles, OnlyPicturesInsideTheFolderAndUnderTheCap) {
  test::TempDir dir;
  fs::path root = dir.path / "SelvaneBibleProfiles";
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  write(root / "assets" / "a.png", png);
  write(root / "assets" / "b.jpg", "\xFF\xD8\xFF\xE0 jfif");
  write(root / "assets" / "c.gif", "GIF89a....");
  // The explicit length of 16 is needed because the size field holds zero bytes; without it the
  // string would end after the first five bytes.
  write(root / "assets" / "d.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16));
  // The name says PNG but the content is HTML, so the type has to come from the leading bytes and
  // not from the extension.
  write(root / "assets" / "page.png", "<html><script>alert(1)</script></html>");
  write(root / "assets" / "empty.png", "");
  write(dir.path / "outside.png", png);
  // The target is a real picture and the link lies inside the folder, so only following the link
  // gives a reason to refuse it.
  fs::create_symlink(dir.path / "outside.png", root / "assets" / "link.png");
  write(root / "assets" / "huge.png", png);
  // One byte over the cap is the smallest size refused. Growing the file keeps its PNG start, so
  // size is the only ground for refusal.
  fs::resize_file(root / "assets" / "huge.png", app::kMaxAssetBytes + 1);  // sparse: no 64 MB written

  struct Case {
    fs::path requested;
    std::string type;  // or the refusal
  };
  const std::string refused = "Access to this file is not allowed.";
  for (const Case& c : std::vector<Case>{
           {root / "assets" / "a.png", "image/png"},
           {root / "assets" / "b.jpg", "image/jpeg"},
           {root / "assets" / "c.gif", "image/gif"},
           {root / "assets" / "d.webp", "image/webp"},
           {root / "assets" / ".." / "assets" / "a.png", "image/png"},
           {root / "assets" / "page.png", "Only images can be shown."},
           {root / "assets" / "empty.png", "Only images can be shown."},
           {root / "assets" / "huge.png", "The image is larger than 64 MB."},
           {root / "assets" / "link.png", refused},
           {root / ".." / "outside.png", refused},
           {dir.path / "outside.png", refused},
           {root / "assets", refused},
           {root / "assets" / "missing.png", refused},
           {"assets/a.png", refused},
           {"/etc/hostname", refused},
       }) {
    auto file = app::check_asset(root, c.requested);
    // A row holds either the type or the error sentence, so one comparison covers both outcomes.
    // Missing files, folders and relative paths get the same sentence as files outside.
    EXPECT_EQ(file ? file->type : file.error(), c.type) << c.requested;
  }
  auto a = app::check_asset(root, root / "assets" / "a.png");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size, png.size());
}

}  // namespace
