#pragma once
// The panel program as a child process with its trace on: its state lines and status
// texts read as they come.
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>

#include "panel/core/panel_settings.h"

namespace nuvix::test {

inline bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The panel's settings folder under root, with PanelConfig.ini naming the service's port.
inline bool PreparePanelRoot(const std::string& root, uint16_t port) {
  for (const char* dir : {"/config", "/config/NuvixV7", "/panel-run"}) ::mkdir((root + dir).c_str(), 0700);
  PanelSettings settings;
  settings.Port = port;
  return SavePanelSettings(settings, root + "/config/NuvixV7/PanelConfig.ini");
}

class PanelProcess {
 public:
  bool Start(const std::string& root, const QStringList& args = {"-h"}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("NUVIX_PANEL_TRACE", "1");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(root + "/config"));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(root + "/panel-run"));
    process_.setProcessEnvironment(env);
    process_.setReadChannel(QProcess::StandardError);
    process_.start(QStringLiteral(NUVIX_BINARY_DIR "/panel/OrvaneDozerI7"), args);
    return process_.waitForStarted();
  }
  // Waits (at most limit, which only bounds a hang) for a state line that satisfies pred;
  // the last line seen is kept.
  bool WaitForState(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (process_.canReadLine()) {
        const std::string line = process_.readLine().trimmed().toStdString();
        if (line.find("OrvaneDozerI7: status ") != std::string::npos)
          statuses_ += line.substr(line.rfind(' ')) + " ";
        const auto at = line.find("OrvaneDozerI7: state ");
        if (at == std::string::npos) continue;
        last_ = line.substr(at + 21);
        if (pred(last_)) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || process_.state() != QProcess::Running) return false;
      process_.waitForReadyRead(static_cast<int>(left.count()));
    }
  }
  int Stop() {
    process_.terminate();
    if (!process_.waitForFinished(60000)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  const std::string& last() const { return last_; }
  // Every status text shown so far, " 133 138 ...".
  const std::string& statuses() const { return statuses_; }

 private:
  QProcess process_;
  std::string last_;
  std::string statuses_;
};

}  // namespace nuvix::test
