// The udev rules open the service's way to exactly the frames it recognises: each rule
// subsystem names every vendor of the interface table and no other, and where a rule also
// names products, those of its vendor match the table's.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nuvix {
namespace {

// Vendor number -> product numbers, all as lower-case hex.
using IdMap = std::map<std::string, std::set<std::string>>;

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Every "vid_XXXX&pid_YYYY" of the interface table's source.
IdMap TableIds(const std::string& source) {
  IdMap ids;
  static const std::regex kId("vid_([0-9a-f]{4})&pid_([0-9a-f]{4})");
  std::string text = Lower(source);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kId); it != std::sregex_iterator(); ++it)
    ids[(*it)[1]].insert((*it)[2]);
  return ids;
}

// Subsystem -> the vendors (and products, where a rule names one) of its rules. A vendor
// ruled without a product stands for all its products and keeps an empty set.
std::map<std::string, IdMap> RuleIds(const std::string& rules) {
  static const std::regex kSubsystem("SUBSYSTEMS?==\"([^\"]*)\"");
  static const std::regex kVendor("ATTRS?\\{idVendor\\}==\"([0-9A-Fa-f]{4})\"");
  static const std::regex kProduct("ATTRS?\\{idProduct\\}==\"([0-9A-Fa-f]{4})\"");
  std::map<std::string, IdMap> ids;
  std::istringstream in(rules);
  std::string line;
  std::string rule;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\\') {  // continued on the next line
      rule += line.substr(0, line.size() - 1);
      continue;
    }
    rule += line;
    size_t first = rule.find_first_not_of(" \t");
    std::smatch vendor;
    if (first != std::string::npos && rule[first] != '#' && std::regex_search(rule, vendor, kVendor)) {
      std::smatch subsystem, product;
      std::string sub = std::regex_search(rule, subsystem, kSubsystem) ? subsystem[1].str() : "(any)";
      std::set<std::string>& products = ids[sub][Lower(vendor[1])];
      if (std::regex_search(rule, product, kProduct)) products.insert(Lower(product[1]));
    }
    rule.clear();
  }
  return ids;
}

// What one side names that the other lacks, one line each; empty when both agree.
std::vector<std::string> Mismatches(const std::string& rules, const std::string& tableSource) {
  std::vector<std::string> out;
  IdMap table = TableIds(tableSource);
  std::map<std::string, IdMap> ruled = RuleIds(rules);
  if (table.empty()) out.push_back("the interface table names no vendor");
  if (ruled.empty()) out.push_back("the udev rules name no vendor");
  for (const auto& [sub, vendors] : ruled) {
    const std::string where = "the udev rules of SUBSYSTEM " + sub;
    for (const auto& [vid, pids] : table)
      if (!vendors.count(vid))
        out.push_back("vendor " + vid + ": in the interface table, missing from " + where);
    for (const auto& [vid, pids] : vendors) {
      auto t = table.find(vid);
      if (t == table.end()) {
        out.push_back("vendor " + vid + ": in " + where + ", missing from the interface table");
        continue;
      }
      if (pids.empty()) continue;  // the rule covers every product of the vendor
      for (const std::string& pid : t->second)
        if (!pids.count(pid))
          out.push_back("product " + vid + ":" + pid + ": in the interface table, missing from " + where);
      for (const std::string& pid : pids)
        if (!t->second.count(pid))
          out.push_back("product " + vid + ":" + pid + ": in " + where +
                        ", missing from the interface table");
    }
  }
  return out;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(UdevRulesTest, TheRulesAndTheInterfaceTableNameTheSameFrames) {
  std::string rules = ReadFile(UDEV_RULES_FILE);
  std::string table = ReadFile(INTERFACE_TABLE_FILE);
  ASSERT_FALSE(rules.empty()) << "cannot read " << UDEV_RULES_FILE;
  ASSERT_FALSE(table.empty()) << "cannot read " << INTERFACE_TABLE_FILE;
  for (const std::string& m : Mismatches(rules, table)) ADD_FAILURE() << m;
}

// /dev/uhid and /dev/uinput belong to modules loaded when their node is first opened: until
// then no device event reaches the node, and only a static_node option gives it the group.
TEST(UdevRulesTest, TheVirtualDeviceNodesAreTheGroupsAlsoBeforeTheirModuleIsLoaded) {
  const std::string rules = ReadFile(UDEV_RULES_FILE);
  ASSERT_FALSE(rules.empty()) << "cannot read " << UDEV_RULES_FILE;
  for (const std::string node : {"uhid", "uinput"}) {
    const std::regex rule("(^|\n)[^#\n]*KERNEL==\"" + node + "\"[^\n]*");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(rules, m, rule)) << "no rule for " << node;
    const std::string line = m[0].str();
    EXPECT_NE(line.find("GROUP=\"nuvix\""), std::string::npos) << line;
    EXPECT_NE(line.find("MODE=\"0660\""), std::string::npos) << line;
    EXPECT_NE(line.find("OPTIONS+=\"static_node=" + node + "\""), std::string::npos) << line;
  }
}

TEST(UdevRulesTest, EachMissingNumberIsNamedWithItsSide) {
  const std::string table =
      R"({u"vid_e1f0&pid_c021&mi_00", HidControl}, {u"VID_E1F1&PID_0006&mi_00", HidControl},)";
  struct Case {
    const char* what;
    std::string rules;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"both vendors in both subsystems",
       "# vendor e1f9 in a comment\n"
       "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"e1f0\", MODE=\"0660\"\n"
       "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"E1F1\", MODE=\"0660\"\n"
       "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"e1f0\", \\\n  MODE=\"0660\"\n"
       "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"e1f1\", MODE=\"0660\"\n",
       {}},
      {"a vendor missing from one subsystem and one the table lacks",
       "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"e1f0\"\n"
       "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"e1f1\"\n"
       "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"e1f0\"\n"
       "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"e1f7\"\n",
       {"vendor e1f1: in the interface table, missing from the udev rules of SUBSYSTEM usb",
        "vendor e1f7: in the udev rules of SUBSYSTEM usb, missing from the interface table"}},
      {"products named by a rule",
       "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"e1f0\", ATTRS{idProduct}==\"c022\"\n"
       "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"e1f1\"\n",
       {"product e1f0:c021: in the interface table, missing from the udev rules of SUBSYSTEM hidraw",
        "product e1f0:c022: in the udev rules of SUBSYSTEM hidraw, missing from the interface table"}},
      {"no rule with a vendor",
       "# ATTRS{idVendor}==\"e1f0\"\nKERNEL==\"uhid\", MODE=\"0660\"\n",
       {"the udev rules name no vendor"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Mismatches(c.rules, table), c.expected) << c.what;
  std::vector<std::string> noTable = Mismatches(cases[0].rules, "no table here");
  ASSERT_FALSE(noTable.empty());
  EXPECT_EQ(noTable.front(), "the interface table names no vendor");
}

}  // namespace
}  // namespace nuvix
