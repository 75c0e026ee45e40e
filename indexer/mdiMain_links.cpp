// The link check of the main window: after the reading, each collected link
// is visited in turn, one step per press of btnConnect; Timer1 presses the
// button 1 ms after a link is done.
//
// This first form passes every link over and ends the run when the list is
// done; the fetch over dsSocket1 is added here.
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "indexer/mdiMain.h"

namespace quorvel {

void mdiMain::InitLinkCheck() {}

void mdiMain::CheckNextLink() {
  Timer1->stop();
  if (LinkIndex >= LinkCount) {
    Label1->setText(QStringLiteral("Finished with checking.."));
    Label2->setText(QString());
    FinishRun();
    return;
  }
  ++LinkIndex;
  Timer1->start();
}

void mdiMain::Timer1_Timer() {
  Timer1->stop();
  btnConnect->click();
}

void mdiMain::dsSocket1_Connect() {}
void mdiMain::dsSocket1_SendReady() {}
void mdiMain::dsSocket1_Receive(const QByteArray& /*ReceiveData*/) {}
void mdiMain::dsSocket1_Close(int /*ErrorCode*/, const QString& /*ErrorDesc*/) {}
void mdiMain::dsSocket1_Exception(int /*ErrorCode*/, const QString& /*ErrorDesc*/) {}
void mdiMain::IndexReceivedText(const std::string& /*text*/) {}

}  // namespace quorvel
