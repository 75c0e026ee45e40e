// How long the main window goes without handling its events during a whole
// run: a 5 ms timer ticks on the window thread from the start to the close,
// and every gap between two ticks longer than 100 ms is printed with what the
// counter label showed when the gap began and when it ended.
//
// Usage: window_pauses   (QUORVEL_REGISTRY names the options of the run, as
//                         bench/run_bench.sh writes them; no display needed)
// Prints one line per long gap, then
//   longest_gap_ms=N total_ms=N ticks=N
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "indexer/mdiMain.h"
#include "indexer/qt_dialogs.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  using Clock = std::chrono::steady_clock;

  // The prescribed pauses only wait: short ones keep the figures to the run.
  const std::unique_ptr<quorvel::Dialogs> dialogs = quorvel::MakeQtDialogs();
  quorvel::mdiMain window(*dialogs, quorvel::RunPauses{0.2, 0.05, 0.2});
  if (!window.StartedUp()) return 1;
  auto* counter = window.findChild<QLabel*>(QStringLiteral("lblCounter"));
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  std::string last_text;
  long long longest_ms = 0;
  long long ticks = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    const std::string text = counter ? counter->text().toStdString() : "";
    const long long gap_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
    if (gap_ms > 100) {
      std::printf("gap_ms=%lld at_ms=%lld from \"%s\" to \"%s\"\n", gap_ms,
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(last - start).count()),
                  last_text.c_str(), text.c_str());
    }
    longest_ms = std::max(longest_ms, gap_ms);
    last = now;
    last_text = text;
    ++ticks;
  });
  ticker.start();
  window.show();
  window.activateWindow();
  QTimer closed;
  closed.setInterval(50);
  QObject::connect(&closed, &QTimer::timeout, [&] {
    if (!window.isVisible()) app.quit();
  });
  closed.start();
  app.exec();
  std::printf("longest_gap_ms=%lld total_ms=%lld ticks=%lld\n", longest_ms,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                      .count()),
              ticks);
  return 0;
}
