// Quorvel: the desktop program of the site's administrator. Started, it
// waits five seconds, indexes the document folder, reports, waits five more
// seconds and ends; a menu title clicked within the first five seconds keeps
// it open until the user starts a run.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <QApplication>

#include "indexer/core/copy_command.h"
#include "indexer/core/program_start.h"
#include "indexer/frmTorvak.h"
#include "indexer/mdiMain.h"
#include "indexer/program_info.h"
#include "indexer/qt_dialogs.h"
#include "indexer/qt_messages.h"

namespace {

bool HasPlatformArgument(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return true;
    }
  }
  return false;
}

bool EnvironmentSet(const char* name) {
  const char* value = ::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char* argv[]) {
  // Answered before anything starts: no window, no options, no files.
  const std::string program = std::filesystem::path(argv[0]).filename().string();
  switch (quorvel::ReadCommandLine(argc, argv)) {
    case quorvel::CommandLineAction::kUsage:
      std::fputs(quorvel::UsageText(program).c_str(), stdout);
      return 0;
    case quorvel::CommandLineAction::kVersion: {
      const quorvel::ProgramVersion version = quorvel::QuorvelVersion();
      std::fputs(
          quorvel::VersionText(program, version.major, version.minor, version.revision).c_str(),
          stdout);
      return 0;
    }
    case quorvel::CommandLineAction::kCopyIndex:
      return quorvel::RunCopyIndexCommand(program, argc, argv, std::cout, std::cerr);
    case quorvel::CommandLineAction::kRun:
      break;
  }
  quorvel::InstallQtMessageFilter();
  // Without a screen (cron, CI, ssh) the program runs on the offscreen
  // platform: message boxes go to standard error and nothing waits for a
  // click. A platform the caller chose wins.
  if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY") &&
      !EnvironmentSet("QT_QPA_PLATFORM") && !HasPlatformArgument(argc, argv)) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/1);
  }
  QApplication app(argc, argv);

  const std::unique_ptr<quorvel::Dialogs> dialogs = quorvel::MakeQtDialogs();
  quorvel::frmTorvak splash;
  const std::unique_ptr<quorvel::mdiMain> main_window = splash.ProgramStart(*dialogs);
  if (!main_window) return 1;
  const int status = app.exec();
  return status != 0 ? status : main_window->ExitStatus();
}
