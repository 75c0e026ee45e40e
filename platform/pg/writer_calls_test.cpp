// The writer's calls, each sent to the server in one round trip: a call
// that fails in any of its statements takes back the ones before it and
// leaves the document's transaction going, and the statements it keeps
// prepared on the connection serve the next calls.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/failure_numbers.h"
#include "platform/pg/server_store.h"
#include "platform/pg/testing/server_fixture.h"

namespace quorvel::platform::pg {
namespace {

using quorvel::testing::ServerStoreTest;
using ::testing::UnorderedElementsAre;

#define ASSERT_OK(expression)                            \
  do {                                                   \
    const ::quorvel::platform::Status s_ = (expression); \
    ASSERT_TRUE(s_.ok()) << s_.ToString();               \
  } while (0)

class WriterCallsTest : public ServerStoreTest {
 protected:
  std::string Count(const std::string& sql) {
    std::string value;
    const Status status = cluster_->AdminValue(database_, sql, &value);
    EXPECT_TRUE(status.ok()) << status.ToString();
    return value;
  }
};

TEST_F(WriterCallsTest, AFailedCallTakesBackItsEarlierStatementsAndTheDocumentGoesOn) {
  ASSERT_NE(CreateIndex(), nullptr);
  // Faults of the server at the words and at the pairs, as an
  // administrator's trigger or a full disk may give them.
  ASSERT_OK(cluster_->AdminSql(
      database_,
      "CREATE FUNCTION refuse_word() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.woord = 'gif' THEN RAISE EXCEPTION 'no gif'; END IF; RETURN NEW; END $$; "
      "CREATE FUNCTION refuse_pair() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.word = (SELECT number FROM words WHERE woord = 'kwaad') THEN RAISE EXCEPTION 'no kwaad'; "
      "END IF; RETURN NEW; END $$; "
      "CREATE TRIGGER refuse BEFORE INSERT ON words FOR EACH ROW EXECUTE FUNCTION refuse_word(); "
      "CREATE TRIGGER refuse BEFORE INSERT ON pairs FOR EACH ROW EXECUTE FUNCTION refuse_pair();"));

  for (const bool in_document : {true, false}) {
    SCOPED_TRACE(in_document ? "in a document" : "alone");
    // A new connection each time: the first calls also prepare what they
    // keep, and a preparation after the failure is skipped by the server.
    auto writer = OpenStore(IndexerAddress());
    ASSERT_NE(writer, nullptr);
    const std::string bestand = in_document ? "/a.htm" : "/b.htm";
    if (in_document) ASSERT_OK(writer->BeginTrans());
    EXPECT_FALSE(writer->AddIndexPairs(bestand, {"een", "gif"}).ok());
    // The words went in before the pairs failed: taken back with them.
    EXPECT_FALSE(writer->AddIndexPairs(bestand, {"twee", "kwaad"}).ok());
    ASSERT_OK(writer->AddIndexPairs(bestand, {"drie"}));
    ASSERT_OK(writer->RecordDocumentTime(bestand, 7));
    if (in_document) ASSERT_OK(writer->CommitTrans());
    ASSERT_OK(writer->DeleteIndexDocument("/nosuch.htm", /*keep_time=*/false));
    std::vector<std::string> words;
    ASSERT_OK(writer->IndexWordsOfDocument(bestand, &words));
    EXPECT_THAT(words, UnorderedElementsAre("drie"));
  }
  EXPECT_EQ(Count("SELECT string_agg(woord, ',' ORDER BY woord) FROM words"), "drie");
  EXPECT_EQ(Count("SELECT count(*) FROM documents WHERE modified = 7"), "2");
}

}  // namespace
}  // namespace quorvel::platform::pg
