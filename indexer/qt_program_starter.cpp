/*
 * Starts programs detached from this one through QProcess and turns a failed start into a status
 * with a number and a readable message. Success means only that the program was started; its later
 * exit is not followed.
 */
#include "indexer/qt_program_starter.h"

#include <string>
#include <string_view>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/failure_numbers.h"

namespace quorvel {
namespace {

QString ToQString(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

class QtProgramStarter final : public ProgramStarter {
 public:
  platform::Status StartDetached(const StartCommand& command) override {
    QStringList arguments;
    // Arguments stay separate list entries, so one containing spaces reaches the program as a
    // single argument.
    for (const std::string& argument : command.arguments) arguments << ToQString(argument);
    QProcess process;
    process.setProgram(ToQString(command.program));
    process.setArguments(arguments);
    // A program that reads its input gets end of file at once instead of sharing this program's
    // terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (process.startDetached(&pid)) return {};
    // Failures to start share this one number; Qt's own reason follows in brackets to tell them
    // apart.
    std::string error = "File not found: " + command.program;
    const std::string detail = process.errorString().toLocal8Bit().toStdString();
    if (!detail.empty()) error += " (" + detail + ")";
    return platform::Status::Failure(platform::kFileNotFound, std::move(error));
  }
};

}  // namespace

std::unique_ptr<ProgramStarter> MakeQtProgramStarter() {
  return std::make_unique<QtProgramStarter>();
}

}  // namespace quorvel
