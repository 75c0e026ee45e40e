// The program-wide objects of a window test, of the test's own and wired as
// the program wires them: a temporary folder that holds the registry store
// (QUORVEL_REGISTRY points into it) and the log, scripted dialogs, the
// registry access under the program's key, the general utilities, the option
// variables and the context that carries them to a window.
#ifndef QUORVEL_INDEXER_TESTING_TEST_PROGRAM_H_
#define QUORVEL_INDEXER_TESTING_TEST_PROGRAM_H_

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/testing/scripted_dialogs.h"
#include "indexer/program_context.h"
#include "indexer/qt_program_starter.h"
#include "indexer/qt_window_lists.h"
#include "platform/testing/temp_folder.h"

namespace quorvel::testing {

// The options key of the running program in the registry store: the program
// keeps its settings under the name its executable was given.
inline std::string OptionsKeyOfThisProgram() {
  return "Software\\TORVAK\\" + std::filesystem::read_symlink("/proc/self/exe").stem().string() +
         "\\options";
}

struct TestProgram {
  explicit TestProgram(std::string_view folder_prefix) : folder(folder_prefix) {
    registry.clKeyName = "Software\\TORVAK\\Quorvel\\";
    context.settings = &settings;
    context.objRegistry = &registry;
    context.objAlgemeen = &algemeen;
  }
  TestProgram(const TestProgram&) = delete;
  TestProgram& operator=(const TestProgram&) = delete;

  TempFolder folder;
  ScopedEnv env{"QUORVEL_REGISTRY", folder.path().string()};
  ScriptedDialogs dialogs;
  std::unique_ptr<ProgramStarter> programs = MakeQtProgramStarter();
  std::unique_ptr<WindowLists> lists = MakeQtWindowLists();
  ClassRegistry registry{dialogs, *programs, *lists};
  ClassAlgemeen algemeen{dialogs, folder.File("test.LOG")};
  modQuorvel settings;
  ProgramContext context{.dialogs = dialogs};
};

}  // namespace quorvel::testing

#endif  // QUORVEL_INDEXER_TESTING_TEST_PROGRAM_H_
