#include "service/base/service_config.h"

#include <arpa/inet.h>
#include <fcntl.h>

#include <tinyxml.h>

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>

#include "common/ensure_folder.h"
#include "platform/safe_file.h"
#include "platform/shell_folders.h"
#include "service/base/service_log.h"
#include "service/base/settings_shape.h"

namespace nuvix {
namespace {

// A settings file larger than this is not a settings file; it is read as unparsable.
constexpr off_t kMaxConfigBytes = 1 << 20;

const std::string kBadName = std::string(kServiceConfigFileName) + kBadFileSuffix;

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// The name of the user the service runs as, for the fix it names.
std::string ServiceUserName() {
  std::vector<char> buf(4096);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) return pw.pw_name;
  return std::to_string(geteuid());
}

enum class Loaded { kDocument, kLeaveFile };

// What the file as read tells its rewrite.
struct ReadText {
  bool utf8Mark = false;      // it began with a UTF-8 mark, put back when it is written
  size_t printedAtLeast = 0;  // its document prints in no fewer bytes
};

// Loads the document without following a link; an absent, oversized or unparsable file
// leaves the document empty. A file that is there but does not parse, or is nested deeper
// or carries more attributes on an element than the shape bounds allow, is kept beside it as
// "ServiceConfig.ini.bad" (replacing an earlier one) before the defaults are written over
// it, and a note names the parse error and its line; an oversized one is moved there. A
// file that cannot be read is left alone (kLeaveFile) with a warning that names the fix.
Loaded LoadDocument(TiXmlDocument& doc, ReadText& read, int folder, const std::string& dataFolder,
                    ConfigLoadResult& result) {
  FileBytes file = ReadRegularFileAt(folder, kServiceConfigFileName, size_t(kMaxConfigBytes));
  const std::string path = dataFolder + "/" + kServiceConfigFileName;
  if (file.error == EFBIG) {
    if (renameat(folder, kServiceConfigFileName, folder, kBadName.c_str()) != 0) {
      result.warnings.push_back(std::string(kServiceConfigFileName) + " is larger than " +
                                std::to_string(kMaxConfigBytes) + " bytes and cannot be kept as " + kBadName +
                                ": " + std::strerror(errno) +
                                "; the service runs on the defaults and leaves " + path + " as it is");
      result.leftAsItIs = true;
      return Loaded::kLeaveFile;
    }
    // Kept with the mode of every file the service makes, whatever the original had.
    if (OpenedFile bad = OpenRegularFileAt(folder, kBadName, O_RDONLY); bad.fd.Valid())
      fchmod(bad.fd.Get(), kDataFileMode);
    result.notes.push_back(std::string(kServiceConfigFileName) + ": larger than " +
                           std::to_string(kMaxConfigBytes) + " bytes, kept as " + kBadName +
                           "; the defaults are used");
    return Loaded::kDocument;
  }
  if (file.error == ELOOP) {
    // A link planted in its place: it is replaced, its target never read nor written.
    result.notes.push_back(std::string(kServiceConfigFileName) +
                           " cannot be read: " + std::strerror(file.error));
    return Loaded::kDocument;
  }
  if (file.error != 0) {
    if (file.error == ENOENT) return Loaded::kDocument;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(kDataFileMode));
    const std::string user = ServiceUserName();
    if (faccessat(AT_FDCWD, dataFolder.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
      // The folder shuts the service out: whether the file is there cannot even be seen, so
      // the fix is the folder's (with the mode the service makes it with).
      struct stat st {};
      char now[8] = "?";
      if (stat(dataFolder.c_str(), &st) == 0)
        std::snprintf(now, sizeof now, "%04o", unsigned(st.st_mode & 07777));
      result.warnings.push_back(
          std::string(kServiceConfigFileName) + " cannot be read: " + std::strerror(file.error) +
          "; the service runs on the defaults and leaves the data folder " + dataFolder +
          " as it is. The folder (mode " + now + ") is not open to " + user + ": give it to " + user +
          " with mode 0755 (chown " + user + " " + dataFolder + "; chmod 0755 " + dataFolder + ")");
      result.leftAsItIs = true;
      return Loaded::kLeaveFile;
    }
    result.warnings.push_back(std::string(kServiceConfigFileName) + " cannot be read: " +
                              std::strerror(file.error) + "; the service runs on the defaults and leaves " +
                              path + " as it is. Make it a regular file owned by " + user + " with mode " +
                              mode + " (chown " + user + " " + path + "; chmod " + mode + " " + path + ")");
    result.leftAsItIs = true;
    return Loaded::kLeaveFile;
  }
  std::string text(file.bytes.begin(), file.bytes.end());
  // Read one byte per character whatever the file declares, as the shape check walks it; a
  // UTF-8 mark is taken off here and put back when the file is written.
  if (text.starts_with(kUtf8Mark)) {
    text.erase(0, std::strlen(kUtf8Mark));
    read.utf8Mark = true;
  }
  std::string note;
  const SettingsShape shape = CheckSettingsShape(text);
  if (!shape.fault.empty()) {
    note = std::string(kServiceConfigFileName) + ": " + shape.fault;
  } else {
    read.printedAtLeast = shape.printedAtLeast;
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (!doc.Error()) return Loaded::kDocument;
    note = std::string(kServiceConfigFileName) + ": " + doc.ErrorDesc() + " at line " +
           std::to_string(doc.ErrorRow());
  }
  doc.Clear();
  read = ReadText{};
  if (text.empty()) return Loaded::kDocument;
  if (int e = ReplaceFileAt(folder, kBadName, file.bytes, kDataFileMode); e != 0) {
    note += ", it could not be kept as " + kBadName + ": " + std::strerror(e);
  } else {
    note += ", kept as " + kBadName;
  }
  result.notes.push_back(note + "; the defaults are used");
  return Loaded::kDocument;
}

// The printed document, held up to one byte past the cap: TinyXML indents every level, so a
// file just under the cap can print to many times its size.
struct PrintedText {
  std::string text;
  bool overCap = false;
};

ssize_t KeepPrinted(void* cookie, const char* bytes, size_t n) {
  auto* printed = static_cast<PrintedText*>(cookie);
  if (printed->overCap || printed->text.size() + n > size_t(kMaxConfigBytes)) {
    printed->overCap = true;
    return ssize_t(n);  // taken and dropped: the rest of the print costs no memory
  }
  printed->text.append(bytes, n);
  return ssize_t(n);
}

struct Saved {
  int error = 0;        // errno of a failed write
  std::string refused;  // why the file was left as it is: its reader would refuse it
};

// Writes the document to a temporary file beside path and renames it over path, so a
// crash never leaves half a file. A document the reader would refuse (over the cap or past
// the shape bounds) is not written: the file stays as it is.
Saved SaveDocument(const TiXmlDocument& doc, const ReadText& read, int folder) {
  const std::string overCap = "be larger than " + std::to_string(kMaxConfigBytes) + " bytes";
  if (read.printedAtLeast > size_t(kMaxConfigBytes)) return {0, overCap};  // not worth printing
  const bool utf8Mark = read.utf8Mark;
  PrintedText printed;
  if (utf8Mark) printed.text = kUtf8Mark;
  FILE* sink = fopencookie(&printed, "w", cookie_io_functions_t{nullptr, KeepPrinted, nullptr, nullptr});
  if (sink == nullptr) return {errno, {}};
  bool ok = doc.SaveFile(sink);
  ok = std::fclose(sink) == 0 && ok;
  if (printed.overCap) return {0, overCap};
  if (!ok) return {ENOMEM, {}};
  const size_t mark = utf8Mark ? std::strlen(kUtf8Mark) : 0;
  if (std::string fault = CheckSettingsShape(printed.text.substr(mark)).fault; !fault.empty())
    return {0, "hold " + fault};
  return {ReplaceFileAt(folder, kServiceConfigFileName,
                        std::span(reinterpret_cast<const uint8_t*>(printed.text.data()), printed.text.size()),
                        kDataFileMode),
          {}};
}

TiXmlElement* FirstTopLevelElement(TiXmlDocument& doc, const char* name) {
  for (TiXmlNode* n = doc.FirstChild(name); n != nullptr; n = n->NextSibling(name)) {
    if (TiXmlElement* e = n->ToElement()) return e;
  }
  return nullptr;
}

std::optional<bool> ParseSwitch(const char* v) {
  if (v == nullptr) return std::nullopt;
  for (const char* yes : {"true", "yes", "1"}) {
    if (strcasecmp(v, yes) == 0) return true;
  }
  for (const char* no : {"false", "no", "0"}) {
    if (strcasecmp(v, no) == 0) return false;
  }
  return std::nullopt;
}

// The "%d" conversion: leading blanks, a sign and digits; what follows is ignored. A value
// outside the signed 32-bit range does not convert.
std::optional<int32_t> ParseDecimal(const char* v) {
  if (v == nullptr) return std::nullopt;
  while (std::isspace(static_cast<unsigned char>(*v))) ++v;
  const char* digits = (*v == '+' || *v == '-') ? v + 1 : v;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return std::nullopt;
  errno = 0;
  long long n = std::strtoll(v, nullptr, 10);
  if (errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return int32_t(n);
}

class ConfigReader {
 public:
  ConfigReader(TiXmlDocument& doc, ConfigLoadResult& result) : doc_(doc), result_(result) {}

  bool dirty() const { return dirty_; }

  void Switch(const char* element, bool& value) {
    TiXmlElement* e = FirstTopLevelElement(doc_, element);
    if (e == nullptr) {
      auto* created = new TiXmlElement(element);
      created->SetAttribute("Switch", value ? 1 : 0);
      doc_.LinkEndChild(created);
      dirty_ = true;
      return;
    }
    if (std::optional<bool> v = ParseSwitch(e->Attribute("Switch"))) {
      value = *v;
      return;
    }
    if (const char* bad = e->Attribute("Switch")) {
      Note(std::string(element) + " Switch \"" + bad + "\" is not a switch value");
    }
    e->SetAttribute("Switch", value ? 1 : 0);
    dirty_ = true;
  }

  // Reads one SDK number; a missing, unconvertible or unusable value is replaced by the
  // current (default) value.
  template <class Accept>
  void Number(TiXmlElement* e, const char* name, int32_t& value, Accept accept) {
    const char* text = e->Attribute(name);
    std::optional<int32_t> v = ParseDecimal(text);
    if (v && accept(*v)) {
      value = *v;
      return;
    }
    if (v) {
      Note(std::string("SDK ") + name + " " + std::to_string(*v) + " is out of range");
    } else if (text != nullptr) {
      Note(std::string("SDK ") + name + " \"" + text + "\" is not a number");
    }
    e->SetAttribute(name, value);
    dirty_ = true;
  }

  void Sdk(ServiceSettings& s) {
    TiXmlElement* e = FirstTopLevelElement(doc_, "SDK");
    if (e == nullptr) {
      e = new TiXmlElement("SDK");
      doc_.LinkEndChild(e);
    }
    int32_t port = s.port;
    // The port keeps the low 16 bits of the number; only port 0 cannot be served.
    Number(e, "Port", port, [](int32_t v) { return uint16_t(v) != 0; });
    s.port = uint16_t(port);
    Number(e, "ClientMaxCount", s.clientMaxCount, [](int32_t v) { return v >= 1 && v <= kMaxClientCount; });
    Number(e, "SendBufferMaxCount", s.sendBufferMaxCount,
           [](int32_t v) { return v >= 1 && v <= kMaxSdkBufferCount; });
    Number(e, "RecvBufferMaxCount", s.recvBufferMaxCount,
           [](int32_t v) { return v >= 1 && v <= kMaxSdkBufferCount; });
    // The address to serve on: only read, so a default file never opens the SDK to the network.
    Address(e, "SDK", s.sdkAddress);
  }

  // The FLASH servers' listening address: optional, so a missing one is not written back.
  void Flash(ServiceSettings& s) {
    if (TiXmlElement* e = FirstTopLevelElement(doc_, "FLASH")) Address(e, "FLASH", s.flashAddress);
  }

 private:
  // An optional "Address" attribute naming an IPv4 address; anything else is noted and
  // leaves the default.
  void Address(TiXmlElement* e, const char* element, std::string& address) {
    const char* text = e->Attribute("Address");
    if (text == nullptr) return;
    in_addr parsed{};
    if (::inet_pton(AF_INET, text, &parsed) == 1) {
      address = text;
    } else {
      Note(std::string(element) + " Address \"" + text + "\" is not an IPv4 address");
    }
  }

  void Note(const std::string& what) {
    result_.notes.push_back(std::string(kServiceConfigFileName) + ": " + what + ", the default is used");
  }

  TiXmlDocument& doc_;
  ConfigLoadResult& result_;
  bool dirty_ = false;
};

}  // namespace

std::string InitDataFolder(int* error) {
  const std::string documents = SpecialFolders::CommonDocuments();
  // The default folder is the unit's state directory, which a run by hand may come to first
  // (systemd later gives it to the service's user); a folder given by the environment is
  // the caller's to make.
  if (documents == SpecialFolders::kDefaultCommonDocuments) ::mkdir(documents.c_str(), 0750);
  std::string folder = documents + "/" + kDataFolderName;
  const bool ok = EnsureFolder(folder);
  if (error != nullptr) *error = ok ? 0 : errno;
  return folder;
}

ConfigLoadResult LoadServiceConfig(const std::string& dataFolder) {
  ConfigLoadResult result;
  // The folder is opened once, never through a link, and the file is read and written
  // relative to it: a link put in its place meanwhile cannot send the settings elsewhere.
  OpenedFile folder = OpenFolder(dataFolder);
  if (!folder.fd.Valid()) {
    result.notes.push_back(std::string(kServiceConfigFileName) + " cannot be used: the data folder " +
                           dataFolder + " cannot be opened: " + std::strerror(folder.error) +
                           "; the defaults are used");
    return result;
  }
  TiXmlDocument doc;
  ReadText read;
  const Loaded loaded = LoadDocument(doc, read, folder.fd.Get(), dataFolder, result);

  ConfigReader reader(doc, result);
  reader.Switch("DevicePlugInStartup", result.settings.devicePlugInStartup);
  reader.Switch("DeviceExceptionRestart", result.settings.deviceExceptionRestart);
  reader.Sdk(result.settings);
  reader.Flash(result.settings);

  if (reader.dirty() && loaded == Loaded::kDocument) {
    const Saved saved = SaveDocument(doc, read, folder.fd.Get());
    const int e = saved.error;
    result.rewritten = e == 0 && saved.refused.empty();
    if (!saved.refused.empty())
      result.notes.push_back(
          std::string(kServiceConfigFileName) +
          " is left as it is: written with the missing settings it would " + saved.refused +
          ", which the service does not read back; the defaults stand in for them in this run");
    if (e != 0)
      result.notes.push_back(std::string(kServiceConfigFileName) + " cannot be written in " + dataFolder +
                             ": " + std::strerror(e));
  }
  return result;
}

}  // namespace nuvix
