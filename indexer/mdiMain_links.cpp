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
// Exception, and the check goes on. One that keeps sending is cut at the
// bounds of LinkBounds (link_check.h): bytes and time per link, and the time
// of the whole check; what it sent before the cut is kept. Unless the
// privatelinks option is -1, a link whose host is or resolves to an internal
// address or one of the machine's own is passed over without a message.
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "indexer/ClassAlgemeen.h"
#include "indexer/core/line_rules.h"
#include "indexer/core/link_check.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/received_text.h"
#include "indexer/core/run_words.h"
#include "indexer/dsSocket.h"
#include "indexer/mdiMain.h"

namespace quorvel {

void mdiMain::InitLinkCheck() {
  dsSocket1 = new dsSocket(this);
  dsSocket1->setObjectName(QStringLiteral("dsSocket1"));
  QObject::connect(dsSocket1, &dsSocket::Connect, this, &mdiMain::dsSocket1_Connect);
  QObject::connect(dsSocket1, &dsSocket::SendReady, this, &mdiMain::dsSocket1_SendReady);
  QObject::connect(dsSocket1, &dsSocket::Receive, this, &mdiMain::dsSocket1_Receive);
  QObject::connect(dsSocket1, &dsSocket::Close, this, &mdiMain::dsSocket1_Close);
  QObject::connect(dsSocket1, &dsSocket::Exception, this, &mdiMain::dsSocket1_Exception);
  link_timer_ = new QTimer(this);
  link_timer_->setSingleShot(true);
  QObject::connect(link_timer_, &QTimer::timeout, this, &mdiMain::OnLinkTimeUp);
  check_timer_ = new QTimer(this);
  check_timer_->setSingleShot(true);
  QObject::connect(check_timer_, &QTimer::timeout, this, &mdiMain::OnCheckTimeUp);
}

void mdiMain::StartLinkCheck() {
  check_time_up_ = false;
  check_timer_->start(link_bounds_.check_time);
  btnConnect->click();
}

void mdiMain::OnCheckTimeUp() {
  check_time_up_ = true;
  // A link in progress is cut; otherwise the next step is on its way. The
  // step ends the check.
  if (!dsSocket1->busy()) return;
  const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - link_started_);
  CutLink(LinkTimeCutText(current_url_, ran));
}

void mdiMain::OnLinkTimeUp() {
  if (!dsSocket1->busy()) return;
  CutLink(LinkTimeCutText(current_url_, link_bounds_.link_time));
}

void mdiMain::CutLink(const std::string& text) {
  link_timer_->stop();
  dsSocket1->Abort();
  received_text_.Flush();
  SetLabel(Label1, text);
  objAlgemeen->WriteLogFile(text);
  if (!closed_) Timer1->start();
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
  const int count = std::min(LinkCount, static_cast<int>(LinkList.size()));
  if (LinkIndex < count && check_time_up_ && store_failure_.ok()) {
    const std::string ended = CheckTimeCutText(link_bounds_.check_time, count - LinkIndex, LinkCount);
    objAlgemeen->WriteLogFile(ended);
    LinkIndex = count;
  }
  if (LinkIndex >= count || !store_failure_.ok()) {
    check_timer_->stop();
    link_timer_->stop();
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
    if (failed.ok()) {
      link_received_ = 0;
      link_started_ = std::chrono::steady_clock::now();
      link_timer_->start(link_bounds_.link_time);
    }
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
  std::string_view piece(ReceiveData.constData(), static_cast<size_t>(ReceiveData.size()));
  const std::uint64_t allowed = link_bounds_.link_bytes - std::min(link_received_, link_bounds_.link_bytes);
  const bool over = piece.size() > allowed;
  if (over) piece = piece.substr(0, static_cast<size_t>(allowed));
  link_received_ += piece.size();
  const std::string whole_words = received_text_.Take(piece);
  if (!whole_words.empty()) IndexReceivedText(whole_words);
  if (over) CutLink(LinkBytesCutText(current_url_, link_bounds_.link_bytes));
}

void mdiMain::dsSocket1_Close(int /*ErrorCode*/, const QString& /*ErrorDesc*/) {
  link_timer_->stop();
  const std::string last_word = received_text_.Flush();
  if (!last_word.empty()) IndexReceivedText(last_word);
  SetLabel(Label1, "Connection closed...");
  if (!closed_) Timer1->start();
}

void mdiMain::dsSocket1_Exception(int ErrorCode, const QString& ErrorDesc) {
  link_timer_->stop();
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
  // stored word may be (under the letters rule "unicode", run_words.h).
  // WriteWord drops words of fewer than three letters and pairs that are
  // stored already.
  std::string converted;
  CutLineWords(Settings().LetterRule, text, &converted, [this](std::string_view cut) {
    const std::string word(cut);
    if (!IsForbiddenWord(word)) WriteWord(word, current_url_);
  });
}

}  // namespace quorvel
