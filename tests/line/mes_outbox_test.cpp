// The MES's job keys, the event's sealed form on disk, and the sender's
// rules over a fake MES and a fake clock: the order, the backoff, what each
// answer does to the file, a restart, and damaged files.
#include "line/mes_outbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "line/job_file.h"
#include "line/mes_event.h"
#include "line/mes_keys.h"
#include "line/mes_sender.h"
#include "tests/support/fake_mes_poster.h"
#include "tests/support/test_files.h"

namespace {

constexpr char kJobHead[] =
    "[job]\nname = line3\nlog = line3.csv\nsteps = write-serial\n"
    "serials = SN0001-SN0500\n";

TEST(MesJobKeysTest, EachKeyAndBadValue) {
  struct Case {
    const char* what;
    std::string keys;
    const char* key;  // the key named; "" when the job is good
  };
  const Case cases[] = {
      {"http with port and path", "mes = http://127.0.0.1:8080/events\n", ""},
      {"https without port", "mes = https://mes.line3/api/probe\nmes_hold_minutes = 15\n", ""},
      {"token file beside the job", "mes = http://mes:80/\nmes_token_file = mes.token\n", ""},
      {"not a URL", "mes = mes.line3:8080\n", "mes"},
      {"ftp", "mes = ftp://mes.line3/\n", "mes"},
      {"password in the URL", "mes = http://op:secret@mes.line3/\n", "mes"},
      {"port past 65535", "mes = http://mes:70000/\n", "mes"},
      {"port not a number", "mes = http://mes:80a/\n", "mes"},
      {"no host", "mes = http:///events\n", "mes"},
      {"hold of zero", "mes = http://mes/\nmes_hold_minutes = 0\n", "mes_hold_minutes"},
      {"hold not a number", "mes = http://mes/\nmes_hold_minutes = soon\n", "mes_hold_minutes"},
      {"token without mes", "mes_token_file = mes.token\n", "mes_token_file"},
      {"hold without mes", "mes_hold_minutes = 5\n", "mes_hold_minutes"},
      {"mes twice", "mes = http://a/\nmes = http://b/\n", "mes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineJob job;
    JobProblem problem;
    const bool good = ParseLineJob(kJobHead + c.keys, "C:/line/line3.job", "ab", &job, &problem);
    EXPECT_EQ(good, *c.key == '\0') << problem.reason;
    if (!good) {
      EXPECT_EQ(problem.key, c.key);
    }
    // The secret of a refused URL never reaches the message.
    EXPECT_EQ(problem.reason.find("secret"), std::string::npos);
  }
}

TEST(MesJobKeysTest, TheTokenFileIsReadBesideTheJobAndMustBeThere) {
  TemporaryFolder folder("velkoro-mes-token");
  std::ofstream(folder.path() / "mes.token") << "  s3cr3t-token \r\n";
  std::ofstream(folder.path() / "empty.token") << "\r\n";
  struct Case {
    const char* file;
    bool readable;
    const char* token;
  };
  const Case cases[] = {{"mes.token", true, "s3cr3t-token"},
                        {"empty.token", false, ""},
                        {"missing.token", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LineJob job;
    JobProblem problem;
    const std::string keys = std::string("mes = http://mes/\nmes_token_file = ") + c.file + "\n";
    ASSERT_TRUE(ParseLineJob(kJobHead + keys, (folder.path() / "line3.job").string(), "ab", &job,
                             &problem));
    std::string message;
    EXPECT_EQ(CheckMesTokenFile(job, &message), c.readable);
    std::string token, why;
    EXPECT_EQ(ReadMesToken(job, &token, &why), c.readable);
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(message.find("s3cr3t"), std::string::npos);
    if (!c.readable) {
      EXPECT_NE(message.find("mes_token_file"), std::string::npos) << message;
    }
  }
}

TEST(MesEventTest, OnlyAWholeSealedFileReadsBack) {
  const std::string body = MesEventJson(SampleMesEvent("id-1"));
  const std::string sealed = SealMesEvent(body);
  std::string flipped = sealed;
  flipped[flipped.size() - 3] ^= 0x01;
  struct Case {
    const char* what;
    std::string bytes;
    bool whole;
  };
  const Case cases[] = {
      {"whole", sealed, true},
      {"cut in the body", sealed.substr(0, sealed.size() - 5), false},
      {"cut in the header", sealed.substr(0, 30), false},
      {"empty", "", false},
      {"a byte changed", flipped, false},
      {"longer than said", sealed + "x", false},
      {"the body alone", body, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string read;
    EXPECT_EQ(UnsealMesEvent(c.bytes, &read), c.whole);
    if (c.whole) {
      EXPECT_EQ(read, body);
    }
  }
}

TEST(MesEventTest, JsonCarriesEveryFieldEscapedAndUnknownsAsNull) {
  MesEvent event = SampleMesEvent("e-7");
  event.message = "Refused: \"SN\"\nagain";
  event.slot = -1;
  const std::string json = MesEventJson(event);
  struct Case {
    const char* part;
  };
  const Case cases[] = {{"{\"event_id\":\"e-7\","}, {"\"slot\":null"},
                        {"\"key_id\":null"},        {"\"message\":\"Refused: \\\"SN\\\"\\nagain\""},
                        {"\"attempt\":1"},          {"\"chain\":null}"}};
  for (const Case& c : cases) EXPECT_NE(json.find(c.part), std::string::npos) << c.part << json;
  EXPECT_EQ(MesEventIdOf(json), "e-7");
  EXPECT_NE(NewMesEventId(), NewMesEventId());
}

// The outbox with events "e0".."eN-1" written oldest first.
void FillOutbox(MesOutbox& outbox, int count) {
  for (int i = 0; i < count; ++i) {
    std::string error;
    ASSERT_TRUE(outbox.Put(SampleMesEvent("e" + std::to_string(i)), 1000 + i, &error)) << error;
  }
}

TEST(MesSenderTest, AnswersOrderAndBackoffOverAFakeClock) {
  const MesAnswer ok{200, ""}, refused{0, "refused"}, busy{503, ""}, slow{408, ""};
  const MesAnswer tooMany{429, ""}, bad{400, ""}, gone{404, ""}, noHttp{0, "not an HTTP answer"};
  struct Case {
    const char* what;
    int events;
    std::vector<MesAnswer> answers;
    std::vector<double> passes;  // the clock at each pass, seconds
    std::vector<std::string> posted;
    size_t unsent;
    size_t rejected;
    double backoff;  // after the last pass
  };
  const Case cases[] = {
      {"2xx: each sent once, oldest first",
       3,
       {ok, {201, ""}, {204, ""}},
       {0},
       {"e0", "e1", "e2"},
       0,
       0,
       0},
      {"503 keeps the event and waits 1 s", 2, {busy}, {0, 0.5}, {"e0"}, 2, 0, 1},
      {"after the second it is sent again, in order",
       2,
       {busy},
       {0, 1},
       {"e0", "e0", "e1"},
       0,
       0,
       0},
      {"refused, 408, 429 and garbage: doubling 1, 2, 4, 8",
       1,
       {refused, slow, tooMany, noHttp},
       {0, 1, 3, 7},
       {"e0", "e0", "e0", "e0"},
       1,
       0,
       8},
      {"the backoff stops at 60 s",
       1,
       std::vector<MesAnswer>(9, busy),
       {0, 1, 3, 7, 15, 31, 63, 123, 183},
       std::vector<std::string>(9, "e0"),
       1,
       0,
       60},
      {"not due yet: nothing is posted", 1, {busy, busy}, {0, 1, 2.9}, {"e0", "e0"}, 1, 0, 2},
      {"400 and 404: set aside, the next still sent",
       3,
       {bad, gone},
       {0},
       {"e0", "e1", "e2"},
       0,
       2,
       0},
      {"a 2xx after failures starts the backoff again",
       2,
       {busy, busy, ok, busy},
       {0, 1, 3},
       {"e0", "e0", "e0", "e1"},
       1,
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder folder("velkoro-mes-rules");
    MesOutbox outbox(folder.path());
    FillOutbox(outbox, c.events);
    FakeMesPoster poster;
    poster.answers.assign(c.answers.begin(), c.answers.end());
    MesSender sender(outbox, poster);
    for (double now : c.passes) sender.Pass(now);
    EXPECT_EQ(poster.posted, c.posted);
    const MesOutboxStatus status = outbox.Status();
    EXPECT_EQ(status.unsent, c.unsent);
    EXPECT_EQ(status.rejected, c.rejected);
    EXPECT_EQ(sender.backoff(), c.backoff);
    EXPECT_EQ(status.lastError.empty(), c.backoff == 0 && c.rejected == 0);
  }
}

TEST(MesSenderTest, ARestartedSenderResendsWhatWasNotConfirmed) {
  TemporaryFolder folder("velkoro-mes-restart");
  {
    MesOutbox outbox(folder.path());
    FillOutbox(outbox, 3);
    FakeMesPoster first;
    first.answers = {{200, ""}, {0, "timed out"}};
    MesSender(outbox, first).Pass(0);
    ASSERT_EQ(first.posted, (std::vector<std::string>{"e0", "e1"}));
  }  // the station killed: only the files are left
  MesOutbox again(folder.path());
  FakeMesPoster second;
  MesSender sender(again, second);
  EXPECT_TRUE(sender.Flush(0));
  EXPECT_EQ(second.posted, (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(again.Status().unsent, 0u);
}

TEST(MesSenderTest, DamagedFilesAreSetAsideAndNeverSentHalf) {
  struct Case {
    const char* what;
    std::string bytes;  // written over e1's file
  };
  const Case cases[] = {{"cut short", "VELKORO-MES-EVENT 1 120 ab"},
                        {"empty", ""},
                        {"another file", "{\"event_id\":\"e1\"}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder folder("velkoro-mes-damaged");
    MesOutbox outbox(folder.path());
    FillOutbox(outbox, 3);
    const std::vector<MesOutboxEntry> files = outbox.Unsent();
    ASSERT_EQ(files.size(), 3u);
    std::ofstream(files[1].file, std::ios::binary | std::ios::trunc) << c.bytes;
    FakeMesPoster poster;
    MesSender sender(outbox, poster);
    EXPECT_TRUE(sender.Flush(0));
    EXPECT_EQ(poster.posted, (std::vector<std::string>{"e0", "e2"}));
    EXPECT_EQ(outbox.Status().damaged, 1u);
    EXPECT_EQ(
        test_files::ReadWholeFile(folder.path() / kMesDamagedFolder / files[1].file.filename()),
        c.bytes);
  }
}

TEST(MesOutboxTest, AnOutboxThatCannotBeWrittenSaysSo) {
  TemporaryFolder folder("velkoro-mes-blocked");
  // A file where the folder should be: nothing can be made under it.
  std::ofstream(folder.path() / "line3.csv.outbox") << "x";
  MesOutbox outbox(folder.path() / "line3.csv.outbox");
  std::string error;
  EXPECT_FALSE(outbox.CheckWritable(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(outbox.Put(SampleMesEvent("e0"), 1, &error));
  // Nor is it taken for empty by the sender.
  FakeMesPoster poster;
  MesSender sender(outbox, poster);
  EXPECT_FALSE(sender.Flush(0));
  EXPECT_TRUE(poster.posted.empty());
}

TEST(MesOutboxTest, EachSerialNumbersAttemptsCountOnAcrossRuns) {
  TemporaryFolder folder("velkoro-mes-attempts");
  const std::filesystem::path box = folder.path() / "line3.csv.outbox";
  std::string error;
  {
    MesOutbox first(box);
    ASSERT_EQ(first.NextAttempt("SN0001", &error), 1) << error;
    ASSERT_EQ(first.NextAttempt("SN0001", &error), 2) << error;
  }
  // The count left cut by a crash: the next run starts the number again.
  std::ofstream(box / kMesAttemptsFolder / "534e30303032.count") << "";
  MesOutbox again(box);
  struct Case {
    const char* serial;
    int attempt;
  };
  const Case cases[] = {{"SN0001", 3}, {"SN0002", 1}, {"a/b:\\*?", 1}, {"a/b:\\*?", 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(again.NextAttempt(c.serial, &error), c.attempt) << c.serial << error;
  }
}

TEST(MesOutboxTest, TheWaitingAndReportLinesCountAndAgeTheUnsent) {
  struct Case {
    size_t unsent;
    int64_t oldestMs;
    int64_t nowMs;
    size_t rejected;
    const char* text;
    const char* report;
  };
  const Case cases[] = {{37, 0, 12 * 60000 + 59000, 0, "MES: 37 unsent, oldest 12 min",
                         "MES: 37 unsent, oldest 12 min."},
                        {1, 5000, 5000, 2, "MES: 1 unsent, oldest 0 min",
                         "MES: 1 unsent, oldest 0 min; 2 rejected, kept in the outbox."},
                        {0, 0, 100, 0, "", "MES: nothing unsent."}};
  for (const Case& c : cases) {
    MesOutboxStatus status;
    status.unsent = c.unsent;
    status.rejected = c.rejected;
    if (c.unsent > 0) status.oldestMs = c.oldestMs;
    EXPECT_EQ(MesWaitingText(status, c.nowMs), c.text);
    EXPECT_EQ(MesReportLine(status, c.nowMs), c.report);
  }
}

}  // namespace
