// Tests: the settings file of the command line (-c) as the window exchanges it.

#include "core_api/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "convert/driver/config.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

using test::file_exists;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(SettingsFile, ConnectionMapTravelsBothWaysAndOtherSettingsStay) {
  TempDir tmp;
  // A settings file made for the command line, with a byte-order mark.
  write_file(tmp / "cli.json",
             "\xEF\xBB\xBF{\"trim_empty\": false, \"font_name_map\": {\"x\": \"y\"},"
             " \"connection_map\": {\"ERP\": {\"name\": \" erp_prod \", \"id\": 3}, \"CRM\": \"  \", \"HIS\": \"his\"}}");
  EXPECT_EQ(read_connection_map(tmp / "cli.json").dump(), R"({"ERP":"erp_prod","HIS":"his"})");

  // The file's mappings of other connections stay as written (CRM's blank
  // one too, and HIS), ERP changes, 仓库 is added.
  MapMerge merge =
      write_connection_map(tmp / "cli.json", Json{{"仓库", "wh"}, {"ERP", {{"name", "erp2"}}}, {"blank", ""}});
  EXPECT_EQ(std::vector<int64_t>({merge.added, merge.changed, merge.unchanged, merge.kept}),
            std::vector<int64_t>({1, 1, 0, 1}));
  Config cfg = load_config(tmp / "cli.json");
  EXPECT_EQ(cfg["connection_map"].dump(), R"({"ERP":"erp2","CRM":"  ","HIS":"his","仓库":"wh"})");
  EXPECT_EQ(cfg["trim_empty"], false);
  EXPECT_EQ(cfg["font_name_map"]["x"], "y");
  EXPECT_EQ(read_connection_map(tmp / "cli.json").dump(), R"({"ERP":"erp2","HIS":"his","仓库":"wh"})");
  merge = write_connection_map(tmp / "cli.json", Json{{"HIS", "his"}});
  EXPECT_EQ(std::vector<int64_t>({merge.added, merge.changed, merge.unchanged, merge.kept}),
            std::vector<int64_t>({0, 0, 1, 2}));

  // A new file holds only the map; no partial file is left behind.
  write_connection_map(tmp / "new.json", Json());
  EXPECT_EQ(read_file(tmp / "new.json"), "{\n  \"connection_map\": {}\n}\n");
  EXPECT_FALSE(file_exists(tmp / "new.json.partial"));
}

TEST(SettingsFile, RefusesWhatTheCommandLineRefusesWithoutQuotingIt) {
  TempDir tmp;
  write_file(tmp / "broken.json", "{\"connection_map\": {\"ERP\": \"secret-password\" oops}}");
  write_file(tmp / "list.json", "[1, 2]");
  write_file(tmp / "number.json", "{\"connection_map\": {\"ERP\": 5}}");
  for (const char* name : {"broken.json", "list.json", "missing.json"}) {
    SCOPED_TRACE(name);
    try {
      read_connection_map(tmp / name);
      FAIL() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
  }
  // A file that is not JSON is named with the place it goes wrong, as an editor counts it.
  write_file(tmp / "typo.json", "{\n  \"connection_map\": {\n    \"财务\": \"fin\",,\n  }\n}\n");
  try {
    read_connection_map(tmp / "typo.json");
    FAIL() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "设置文件 " + (tmp / "typo.json") + " 不是有效的 JSON:第 3 行第 17 列有误");
  }
  // A mapping the command line would refuse (a number for a name) is refused here too.
  EXPECT_THROW(read_connection_map(tmp / "number.json"), std::runtime_error);

  // Exporting into a file that is not a settings file leaves it alone.
  const std::string before = read_file(tmp / "broken.json");
  try {
    write_connection_map(tmp / "broken.json", Json{{"ERP", "erp"}});
    FAIL() << "wrote";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(tmp / "broken.json"), before);
  EXPECT_THROW(write_connection_map(tmp / "no/such/folder/x.json", Json()), std::runtime_error);
}

}  // namespace
}  // namespace lorvex
