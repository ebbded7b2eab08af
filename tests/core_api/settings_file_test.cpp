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

  write_connection_map(tmp / "cli.json", Json{{"仓库", "wh"}, {"ERP", {{"name", "erp2"}}}, {"blank", ""}});
  Config cfg = load_config(tmp / "cli.json");
  EXPECT_EQ(cfg["connection_map"].dump(), R"({"仓库":"wh","ERP":"erp2"})");
  EXPECT_EQ(cfg["trim_empty"], false);
  EXPECT_EQ(cfg["font_name_map"]["x"], "y");
  EXPECT_EQ(read_connection_map(tmp / "cli.json").dump(), R"({"仓库":"wh","ERP":"erp2"})");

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
