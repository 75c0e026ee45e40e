// Quorvel: the desktop program of the site's administrator.
#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  return 0;
}
