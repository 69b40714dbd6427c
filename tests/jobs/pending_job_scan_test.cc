/*
 * Drives ScanPendingDownloadJobs against a host whose behaviour is built from lambdas in the
 * fixture's constructor, with job states saved in the registry under kKey. find_message answers
 * from one of two message tables, and retrieve counts its calls and switches lookups to the second
 * table, so a test can make a retrieval withdraw or change a job's message. launch records each
 * start as "id@trigger", and parameter_file points at XML files the test writes into the temporary
 * root. Each test saves job states and messages first, then runs one or more scans with a trigger
 * and checks the result lists, the recorded launches and what is left in the registry.
 */
#include "framework/jobs/pending_job_scan.h"

#include <gtest/gtest.h>

#include <map>

#include "tav/download_jobs.h"
#include "tav/registry.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {
namespace {

// Base key for every job state these tests save; ParameterFile writes the same text into
// base_regkey.
constexpr wchar_t kKey[] = L"Software\\Acme\\Product";

// A host whose messages are a table and whose launches are recorded.
class ScanTest : public TempRootTest {
 protected:
  ScanTest() {
    // An id absent from the current table yields a default PendingJobMessage, which the scan
    // treats as a job without a message.
    host_.find_message = [this](const WStringEx& id) {
      const auto& table = retrieved_ ? after_retrieval_ : messages_;
      auto found = table.find(id);
      return found == table.end() ? PendingJobMessage() : found->second;
    };
    // Switching to after_retrieval_ makes every lookup after a retrieval see the second table,
    // even an empty one. That is how AtExitOneRetrievalLooksForMissingMessages withdraws
    // a-withdrawn and c-withdrawn.
    host_.retrieve = [this] {
      ++retrievals_;
      retrieved_ = true;
      return true;
    };
    // Records "going" started at trigger 0 as "going@0", so one list compares both the order of
    // launches and their triggers.
    host_.launch = [this](const WStringEx& id, int trigger) {
      launches_.push_back(id + L"@" + std::to_wstring(trigger));
    };
    // Resolves to <root>/<id>.xml, the same path ParameterFile writes, so a job whose file was
    // never written has no file there.
    host_.parameter_file = [this](const WStringEx& id) {
      return (root_.path() / (id.ToUtf8() + ".xml")).wstring();
    };
  }
  // A failed save ends only this helper, not the test, because gtest's fatal assertions return
  // from the function they are in; the test goes on with that state missing.
  static void Job(const wchar_t* id, int state) {
    ASSERT_TRUE(CDownloadJobState(kKey, id).SaveState(state));
  }
  // The first field is always true here, and passes and type fill the other two; type defaults to
  // "Update".
  void Message(const wchar_t* id, bool passes, const wchar_t* type = L"Update") {
    messages_[id] = {true, passes, type};
  }
  // A parameter file whose job installs at `trigger`.
  void ParameterFile(const wchar_t* id, const char* trigger) {
    WriteFileBytes(root_.path() / (WStringEx(id).ToUtf8() + ".xml"),
                   "<dlx_params base_regkey=\"Software\\Acme\\Product\" id=\"" +
                       WStringEx(id).ToUtf8() + "\" title=\"t\" download_url=\"u\" "
                       "download_dir=\"d\"><downloads><download url=\"a\" size=\"1\"/></downloads>"
                       "<runcommands initial_trigger=\"" + trigger + "\" run_option=\"r\" "
                       "install_ui_path=\"i\"><runcommand name=\"n\" param=\"\"/></runcommands>"
                       "</dlx_params>");
  }

  // offer_jobs stays unset until SeveralJobsUnderWay sets it, and its absence is what makes that
  // scan launch every job.
  PendingJobScanHost host_;
  std::map<WStringEx, PendingJobMessage> messages_;
  std::map<WStringEx, PendingJobMessage> after_retrieval_;
  bool retrieved_ = false;
  int retrievals_ = 0;
  WStringList launches_;
};

// Traced at trigger 0: "going" (state 1) is under way and launched. "new" (0) is new and launched.
// "gone" (0, no message) is launched and listed without a message. "failing" (2, message does not
// pass) is deleted. "done" (3) keeps its state. "new-info" of type Info and the cancelled job are
// not launched.
TEST_F(ScanTest, TheListsAtLaunch) {
  Job(L"going", 1);
  Job(L"new", 0);
  Job(L"new-info", 0);
  Job(L"new-cancelled", 0);
  Job(L"done", 3);
  Job(L"failing", 2);
  Job(L"gone", 0);
  Message(L"going", true);
  Message(L"new", true);
  Message(L"new-info", true, L"Info");
  Message(L"new-cancelled", true);
  Message(L"done", false);
  Message(L"failing", false);
  // Marks the job cancelled after its state was saved; the test expects it to be neither listed as
  // new nor launched.
  ASSERT_TRUE(CDownloadJobState(kKey, L"new-cancelled").SetCanceled(true));
  const PendingJobScanResult result = ScanPendingDownloadJobs(kKey, 0, host_);
  EXPECT_EQ(result.under_way, (WStringList{L"going"}));
  EXPECT_EQ(result.new_jobs, (WStringList{L"new"}));
  EXPECT_EQ(result.without_message, (WStringList{L"gone"}));
  EXPECT_EQ(result.deleted, (WStringList{L"failing"}));
  EXPECT_EQ(launches_, (WStringList{L"going@0", L"new@0", L"gone@0"}));
  EXPECT_EQ(GetDownloadJobStatus(kKey, L"failing"), -1) << "deleted";
  EXPECT_EQ(GetDownloadJobStatus(kKey, L"done"), 3) << "an installed job is left alone";
  EXPECT_EQ(retrievals_, 0) << "only at exit";
}

// The state is written as the string "1", not a number, so the scan neither launches this job nor
// deletes it, and its key stays in the registry.
TEST_F(ScanTest, AStateOfTheWrongTypeIsLeftAlone) {
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER,
                             WStringEx(kKey) + L"\\DLX\\PendingJobs\\odd", L"state", L"1"));
  Job(L"fine", 1);
  Message(L"odd", false);
  Message(L"fine", true);
  const PendingJobScanResult result = ScanPendingDownloadJobs(kKey, 0, host_);
  EXPECT_EQ(launches_, (WStringList{L"fine@0"}));
  EXPECT_TRUE(result.deleted.empty()) << "not even deleted";
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, WStringEx(kKey) + L"\\DLX\\PendingJobs\\odd").ok());
}

// Trigger 3 does not start a job in state 0 that has a passing message; only trigger 0 does in
// these tests.
TEST_F(ScanTest, NewJobsStartOnlyAtLaunch) {
  Job(L"new", 0);
  Message(L"new", true);
  EXPECT_TRUE(ScanPendingDownloadJobs(kKey, 3, host_).launched.empty());
}

// Trigger 1 with an empty first table: one retrieval runs. b-now-failing then finds a failing
// message and is deleted. The other two still have none and are launched at trigger 1.
TEST_F(ScanTest, AtExitOneRetrievalLooksForMissingMessages) {
  Job(L"a-withdrawn", 1);
  Job(L"b-now-failing", 1);
  Job(L"c-withdrawn", 2);
  after_retrieval_[L"b-now-failing"] = {true, false, L"Update"};
  const PendingJobScanResult result = ScanPendingDownloadJobs(kKey, 1, host_);
  EXPECT_EQ(retrievals_, 1);
  EXPECT_EQ(result.without_message, (WStringList{L"a-withdrawn", L"c-withdrawn"}));
  EXPECT_EQ(result.deleted, (WStringList{L"b-now-failing"}));
  EXPECT_EQ(launches_, (WStringList{L"a-withdrawn@1", L"c-withdrawn@1"}));
}

TEST_F(ScanTest, SeveralJobsUnderWay) {
  for (const wchar_t* id : {L"j1", L"j2", L"j3", L"j4"}) {
    Job(id, 1);
    Message(id, true);
  }
  // j1 and j3 install at app_exit, j2 at logon, and j4 has no file; only these triggers decide who
  // is offered.
  ParameterFile(L"j1", "app_exit");
  ParameterFile(L"j2", "logon");
  ParameterFile(L"j3", "app_exit");
  // j4 has no parameter file: never offered.
  {
    SCOPED_TRACE("without a callback each is launched");
    // Without offer_jobs, all four jobs are launched at trigger 1, including j4, which has no
    // parameter file.
    EXPECT_EQ(ScanPendingDownloadJobs(kKey, 1, host_).launched.size(), 4u);
  }
  launches_.clear();
  WStringEx offered;
  // Once offer_jobs is set, trigger 1 passes the app_exit jobs to it as one comma-joined string
  // and launches none of the four.
  host_.offer_jobs = [&](const WStringEx& jobs) { offered = jobs; };
  {
    SCOPED_TRACE("the host chooses among those that install at exit");
    const PendingJobScanResult result = ScanPendingDownloadJobs(kKey, 1, host_);
    EXPECT_EQ(offered, L"j1,j3");
    EXPECT_EQ(result.offered, L"j1,j3");
    EXPECT_TRUE(launches_.empty());
  }
  {
    SCOPED_TRACE("one that installs at logon is launched");
    offered.clear();
    // At trigger 3 only j2, the logon job, is launched, and the callback is not called.
    ScanPendingDownloadJobs(kKey, 3, host_);
    EXPECT_EQ(offered, L"");
    EXPECT_EQ(launches_, (WStringList{L"j2@3"}));
  }
}

}  // namespace
}  // namespace MRTTAV::testing
