// The link check of the main window: after the reading, each collected link
// is visited in turn, one step per press of btnConnect. A step either passes
// the link over or starts a connection through dsSocket1; the socket's events
// then carry the fetch, and Close or Exception hand over to the next link by
// enabling Timer1, which presses the button 1 ms later. So the next step
// never starts inside a socket event, and one link is in progress at a time.
//
// Every received piece is indexed with the link's URL as the document. The
// pieces go through a cutter first, which holds back a word that the network
// cut off until the rest of it arrives, so no word is stored as fragments.
// A server that stays silent ends at dsSocket1's silence bound (30 s) as an
// Exception, and the check goes on. Unless the privatelinks option is -1, a
// link whose host is or resolves to an internal address is passed over
// without a message.
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "indexer/received_text.h"
#include "indexer/dsSocket.h"
#include "indexer/line_rules.h"
#include "indexer/link_check.h"
#include "indexer/mdiMain.h"
#include "indexer/modQuorvel.h"

namespace quorvel {

void mdiMain::InitLinkCheck() {
  dsSocket1 = new dsSocket(this);
  dsSocket1->setObjectName(QStringLiteral("dsSocket1"));
  QObject::connect(dsSocket1, &dsSocket::Connect, this, &mdiMain::dsSocket1_Connect);
  QObject::connect(dsSocket1, &dsSocket::SendReady, this, &mdiMain::dsSocket1_SendReady);
  QObject::connect(dsSocket1, &dsSocket::Receive, this, &mdiMain::dsSocket1_Receive);
  QObject::connect(dsSocket1, &dsSocket::Close, this, &mdiMain::dsSocket1_Close);
  QObject::connect(dsSocket1, &dsSocket::Exception, this, &mdiMain::dsSocket1_Exception);
}

void mdiMain::CheckNextLink() {
  setCursor(Qt::WaitCursor);
  Timer1->stop();
  if (closed_) {
    // The window is going away: the run stops here.
    dsSocket1->Abort();
    unsetCursor();
    return;
  }

  // LinkCount is the number of records; the list itself bounds it too, so a
  // count that ran ahead of the list never reads past its end. An index that
  // refused a word ends the check: FinishRun then fails the run.
  if (LinkIndex >= LinkCount || LinkIndex >= static_cast<int>(LinkList.size()) ||
      !store_failure_.ok()) {
    SetLabel(Label1, "Finished with checking..");
    SetLabel(Label2, "");
    current_url_.clear();
    unsetCursor();
    FinishRun();
    return;
  }

  current_url_ = LinkList[static_cast<size_t>(LinkIndex)].LinkUrl;
  SetLabel(Label2, current_url_);
  SetLabel(lblCounter, CheckingUrlText(LinkIndex + 1LL, LinkCount));
  ++LinkIndex;
  received_text_.Flush();

  const LinkTarget target = PlanLink(
      current_url_, [this](const std::string& path) { return Settings().HasListedExtension(path); });
  if (target.action == LinkTarget::Action::kPassOver) {
    Timer1->start();
    return;
  }
  platform::Status failed = target.port_status;
  if (failed.ok()) {
    // Links into the machine itself or its private network (a page could
    // point the run at an administration page and publish its words) are
    // passed over unless the options allow them.
    dsSocket1->set_internal_addresses_allowed(Settings().privatelinks == -1);
    if (!target.dot_address.empty()) {
      dsSocket1->set_remote_dot_address(target.dot_address);
    } else {
      // A host name; the dotted address is cleared so the name is used.
      dsSocket1->set_remote_dot_address(std::string());
      dsSocket1->set_remote_host(target.host_name);
    }
    dsSocket1->set_remote_port(target.port);
    failed = dsSocket1->ConnectRequest();
  }
  if (!failed.ok()) {
    SetLabel(Label1, ConnectErrorText(failed));
    Timer1->start();
  }
  // Otherwise the socket's events take over.
}

void mdiMain::Timer1_Timer() {
  Timer1->stop();
  btnConnect->click();
}

void mdiMain::dsSocket1_Connect() { SetLabel(Label1, "Connected..."); }

void mdiMain::dsSocket1_SendReady() {
  SetLabel(Label1, "Ready to Send...");
  // A failed send is not reported: the connection's end event follows.
  (void)dsSocket1->Send(LinkRequest(current_url_));
}

void mdiMain::dsSocket1_Receive(const QByteArray& ReceiveData) {
  const std::string whole_words =
      received_text_.Take(std::string_view(ReceiveData.constData(), static_cast<size_t>(ReceiveData.size())));
  if (!whole_words.empty()) IndexReceivedText(whole_words);
}

void mdiMain::dsSocket1_Close(int /*ErrorCode*/, const QString& /*ErrorDesc*/) {
  const std::string last_word = received_text_.Flush();
  if (!last_word.empty()) IndexReceivedText(last_word);
  SetLabel(Label1, "Connection closed...");
  if (!closed_) Timer1->start();
}

void mdiMain::dsSocket1_Exception(int ErrorCode, const QString& ErrorDesc) {
  // What arrived before the error is indexed like any reply.
  const std::string last_word = received_text_.Flush();
  if (!last_word.empty()) IndexReceivedText(last_word);
  // An internal address is passed over without a message, as a link to an
  // unlisted extension is.
  if (ErrorCode != platform::kInternalAddressRefused) {
    SetLabel(Label1, SocketErrorText(ErrorCode, ErrorDesc.toLocal8Bit().toStdString()));
  }
  if (!closed_) Timer1->start();
}

void mdiMain::IndexReceivedText(const std::string& text) {
  // Words are cut as a document's lines are (line_rules.h): runs of the
  // letters a to z in either case, kept as received, none longer than a
  // stored word may be. WriteWord drops words of fewer than three letters
  // and pairs that are stored already.
  CutWords(text, [this](std::string_view cut) {
    const std::string word(cut);
    if (!IsForbiddenWord(word)) WriteWord(word, current_url_);
  });
}

}  // namespace quorvel
