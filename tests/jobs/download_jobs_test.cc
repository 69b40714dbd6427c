/*
 * Tests the bookkeeping of download jobs. Trigger texts map to codes, and the install decision is
 * made from the trigger, job state, silence and delay, together with its log line. Each job keeps
 * registry state under the product key: a state value, transfer ids, a cancel flag and a schedule
 * date. LoadDownloadJob merges a saved dlx_params file with that registry state. ShouldInstall
 * then decides on the loaded job and its schedule, appends the decision to the download log, and
 * removes a schedule it has spent.
 */
#include "tav/download_jobs.h"

#include <gtest/gtest.h>

#include "tav/platform/clock.h"
#include "tav/registry.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {
namespace {

constexpr wchar_t kKey[] = L"Software\\Acme\\Product";
// Seconds in a day, used to step schedule dates and DaysLeft.
constexpr int64_t kDay = 24 * 60 * 60;

TEST(TriggerCode, TextsAreComparedExactly) {
  struct Case {
    const wchar_t* text;
    int code;
  } const kCases[] = {{L"app_launch", 0}, {L"app_exit", 1}, {L"logon", 3},
                      {L"App_Exit", 4},   {L"now", 4},      {L"", 4}};
  for (const Case& row : kCases) EXPECT_EQ(TriggerCode(row.text), row.code) << row.text;
}

// Every trigger against every state, for a job that installs at exit and resumes
// at logon, silent downloads or not, due or not.
TEST(DecideInstall, EveryTriggerAndState) {
  struct Case {
    const char* name;
    int launch;
    int state;
    bool silent;
    bool due;
    bool install;
    const wchar_t* log;
  } const kCases[] = {
      {"explicit, not silent", 2, 0, false, true, true,
       L"Installing job because it is user explicit (DLX launch trigger 2 and resume trigger 1)"},
      {"explicit overrides an installed state", 2, 3, false, true, true,
       L"Installing job because it is user explicit (DLX launch trigger 2 and resume trigger 1)"},
      {"explicit overrides the delay", 2, 0, false, false, true,
       L"Installing job because it is user explicit (DLX launch trigger 2 and resume trigger 1)"},
      {"explicit but silent compares triggers", 2, 0, true, true, false,
       L"Skipping install because DLX launch trigger is 2 and resume trigger is 1"},
      {"launch against exit", 0, 0, false, true, false,
       L"Skipping install because DLX launch trigger is 0 and resume trigger is 1"},
      {"exit matches", 1, 0, false, true, true,
       L"Installing job because DLX launch trigger 1  matches the resume trigger 1"},
      {"exit matches while downloading", 1, 1, false, true, true,
       L"Installing job because DLX launch trigger 1  matches the resume trigger 1"},
      {"state 2 resumes at logon, not at exit", 1, 2, false, true, false,
       L"Skipping install because DLX launch trigger is 1 and resume trigger is 3"},
      {"state 2 at logon", 3, 2, false, true, true,
       L"Installing job because DLX launch trigger 3  matches the resume trigger 3"},
      {"installed is never again", 1, 3, false, true, false,
       L"Skipping installation because DLX job job1 is already installed "},
      {"delay not over", 1, 0, false, false, false,
       L"Skipping install because the delay of DLX job job1 is not over"},
      {"other trigger", 4, 0, false, true, false,
       L"Skipping install because DLX launch trigger is 4 and resume trigger is 1"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    InstallInputs in;
    in.launch = row.launch;
    in.state = row.state;
    in.downloads_silent = row.silent;
    in.schedule_due = row.due;
    in.job_id = L"job1";
    WStringEx log;
    EXPECT_EQ(DecideInstall(in, &log), row.install);
    // Log texts are compared exactly, including the double space before "matches" and the trailing
    // space after "installed".
    EXPECT_EQ(log, row.log);
  }
}

TEST(DecideInstall, TriggerTextsOfTheJob) {
  InstallInputs in;
  in.launch = 1;
  // The job's initial_trigger text goes through TriggerCode, so "App_Exit" gives 4 and launch 1 no
  // longer matches. The other inputs keep their defaults, which reach the trigger comparison.
  in.initial_trigger = L"App_Exit";  // not "app_exit": code 4
  WStringEx log;
  EXPECT_FALSE(DecideInstall(in, &log));
  EXPECT_EQ(log, L"Skipping install because DLX launch trigger is 1 and resume trigger is 4");
}

class JobStateTest : public TempRootTest {
 protected:
  // Every test in this fixture works on job1 under kKey.
  CDownloadJobState state_{kKey, L"job1"};
};

TEST_F(JobStateTest, StateAndTransfersRoundTrip) {
  // A job with no saved state reads as -1, both here and through GetDownloadJobStatus.
  EXPECT_EQ(state_.LoadState(), -1);
  EXPECT_EQ(GetDownloadJobStatus(kKey, L"job1"), -1);
  ASSERT_TRUE(state_.SaveState(1, {L"{A}", L"{B}", L"{C}"}));
  // SaveState replaces the whole transfer list, so only {D} is left after the second call. Ids are
  // stored as numbered values under the job's SubJobs key.
  ASSERT_TRUE(state_.SaveState(2, {L"{D}"}));
  EXPECT_EQ(state_.LoadState(), 2);
  EXPECT_EQ(state_.LoadTransferIds(), (WStringList{L"{D}"}));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, WStringEx(kKey) + L"\\DLX\\PendingJobs\\job1\\SubJobs",
                          L"0"),
            L"{D}");
  EXPECT_EQ(ListPendingDownloadJobs(kKey), (WStringList{L"job1"}));
  // Delete removes the state, the transfer ids and the job's place in the pending list.
  ASSERT_TRUE(state_.Delete());
  EXPECT_EQ(state_.LoadState(), -1);
  EXPECT_TRUE(state_.LoadTransferIds().empty());
  EXPECT_TRUE(ListPendingDownloadJobs(kKey).empty());
}

TEST_F(JobStateTest, AStateOfTheWrongTypeReadsAsMissing) {
  EXPECT_FALSE(state_.HasUnreadableState()) << "missing is not unreadable";
  ASSERT_TRUE(state_.SaveState(2));
  EXPECT_FALSE(state_.HasUnreadableState());
  // A state written as the string "2" loads as -1 and counts as unreadable. A missing state, by
  // contrast, does not count as unreadable.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, state_.PendingKey(), L"state", L"2"));
  EXPECT_EQ(state_.LoadState(), -1);
  EXPECT_TRUE(state_.HasUnreadableState());
}

TEST_F(JobStateTest, Cancel) {
  EXPECT_FALSE(state_.IsCanceled());
  ASSERT_TRUE(state_.SetCanceled(true));
  EXPECT_TRUE(state_.IsCanceled());
  // The cancel flag belongs to one job only; job2 stays uncancelled.
  EXPECT_FALSE(CDownloadJobState(kKey, L"job2").IsCanceled());
  ASSERT_TRUE(state_.SetCanceled(false));
  EXPECT_FALSE(state_.IsCanceled());
}

TEST_F(JobStateTest, ScheduleDueAndDaysLeft) {
  const int64_t now = platform::NowSeconds();
  // Without a schedule the job is due at once and DaysLeft gives -1.
  EXPECT_TRUE(state_.IsScheduleDue(now));
  EXPECT_EQ(state_.DaysLeft(now), -1);
  ASSERT_TRUE(state_.SetSchedule(3, now));
  const WStringEx date =
      RegReadString(HKEY_CURRENT_USER, WStringEx(kKey) + L"\\DLX\\Schedules\\job1", L"Date");
  // SetSchedule stores now plus the days as local time in "%m/%d/%y %H:%M:%S" under the Schedules
  // key.
  EXPECT_EQ(date, platform::FormatLocalTime(now + 3 * kDay, "%m/%d/%y %H:%M:%S"));
  EXPECT_FALSE(state_.IsScheduleDue(now));
  EXPECT_EQ(state_.DaysLeft(now), 3);
  // Remaining time is counted in whole days and rounded down. One day and one second later, 2 days
  // minus one second remain, so the result is 2. Once the date has passed it gives 0, not a
  // negative number.
  EXPECT_EQ(state_.DaysLeft(now + kDay + 1), 2);
  EXPECT_FALSE(state_.IsScheduleDue(now + 3 * kDay - 1));
  // The job becomes due only once the stored date has passed: one second before it is not due, one
  // second after it is.
  EXPECT_TRUE(state_.IsScheduleDue(now + 3 * kDay + 1));
  EXPECT_EQ(state_.DaysLeft(now + 4 * kDay), 0);
  // -1 removes the Schedules key, so the job is due again.
  ASSERT_TRUE(state_.SetSchedule(-1, now));
  EXPECT_TRUE(state_.IsScheduleDue(now));
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, WStringEx(kKey) + L"\\DLX\\Schedules\\job1").ok());
}

TEST_F(JobStateTest, AnUnreadableDateIsNotDue) {
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, WStringEx(kKey) + L"\\DLX\\Schedules\\job1",
                             L"Date", L"next tuesday"));
  // A date that cannot be parsed keeps the job from being due and gives -1 days.
  EXPECT_FALSE(state_.IsScheduleDue(platform::NowSeconds()));
  EXPECT_EQ(state_.DaysLeft(platform::NowSeconds()), -1);
}

class LoadJobTest : public TempRootTest {
 protected:
  WStringEx Write(const std::string& xml) {
    // The parameter file always goes to job/dlx_params.xml in the temp root, so each Write
    // replaces the previous one.
    const auto path = root_.path() / "job" / "dlx_params.xml";
    WriteFileBytes(path, xml);
    return path.wstring();
  }
  // Root supplies all required root attributes, so a case changes only the inner elements or extra
  // attributes.
  static std::string Root(const std::string& inner, const std::string& extra = "") {
    return "<dlx_params base_regkey=\"Software\\Acme\\Product\" id=\"job1\" title=\"T\" "
           "download_url=\"https://h/\" download_dir=\"/d\" " + extra + ">" + inner +
           "</dlx_params>";
  }
};

TEST_F(LoadJobTest, AFullJob) {
  // The registry's state 2 and transfer id {T0} are merged in by LoadDownloadJob. Transfer ids are
  // matched to files by position, so only the first file gets one.
  CDownloadJobState(kKey, L"job1").SaveState(2, {L"{T0}"});
  const WStringEx path = Write(Root(
      "<downloads silent=\"yes\" download_ui_path=\"d.htm\" resumption_trigger=\"now\">"
      "<download url=\"a.bin\" size=\"5000000000\" saveas=\"x.bin\" sha256=\"ab\"/>"
      "<download url=\"https://o/b.bin\" size=\"7\"/></downloads>"
      "<runcommands initial_trigger=\"logon\" silent=\"1\" run_option=\"wait\" "
      "install_ui_path=\"i.htm\"><runcommand name=\"setup\" param=\"-q\"/></runcommands>"));
  DownloadJob job;
  WStringEx why;
  ASSERT_TRUE(LoadDownloadJob(path, L"/ui", job, &why)) << why.ToUtf8();
  EXPECT_EQ(job.id, L"job1");
  EXPECT_EQ(job.base_key, kKey);
  EXPECT_EQ(job.state, 2);
  ASSERT_EQ(job.files.size(), 2u);
  // A size past 32 bits is kept whole, silent="yes" reads as true, and an unknown trigger text
  // such as "now" is kept as it is.
  EXPECT_EQ(job.files[0].size, 5000000000);
  EXPECT_EQ(job.files[0].save_as, L"x.bin");
  EXPECT_EQ(job.files[0].sha256, L"ab");
  EXPECT_EQ(job.files[0].transfer_id, L"{T0}");
  EXPECT_EQ(job.files[1].transfer_id, L"");
  EXPECT_TRUE(job.downloads_silent);
  EXPECT_EQ(job.downloads_resumption_trigger, L"now");
  // UI paths are joined to the "/ui" base passed in. Index 1 has no attribute and stays empty.
  EXPECT_EQ(job.dialog_pages[0], L"/ui/d.htm");
  EXPECT_EQ(job.dialog_pages[1], L"");
  EXPECT_TRUE(job.has_install);
  EXPECT_EQ(job.initial_trigger, L"logon");
  // The runcommands element gives no resumption_trigger, so it follows initial_trigger as logon.
  EXPECT_EQ(job.resumption_trigger, L"logon");
  EXPECT_TRUE(job.install_silent);
  EXPECT_EQ(job.install_ui_path, L"/ui/i.htm");
  ASSERT_EQ(job.commands.size(), 1u);
  EXPECT_EQ(job.commands[0].param, L"-q");
}

TEST_F(LoadJobTest, IncompleteInstallPartIsDownloadOnly) {
  const std::string downloads = "<downloads silent=\"0\"><download url=\"a\" size=\"1\"/></downloads>";
  // The cases are no runcommands element, runcommands without install_ui_path, and runcommands
  // without a runcommand. Each one loads as download-only, with no commands and the default
  // app_exit trigger.
  for (const std::string& run :
       {std::string(), std::string("<runcommands run_option=\"x\"><runcommand name=\"a\" param=\"\"/>"
                                   "</runcommands>"),
        std::string("<runcommands run_option=\"x\" install_ui_path=\"i\"/>")}) {
    SCOPED_TRACE(run);
    DownloadJob job;
    ASSERT_TRUE(LoadDownloadJob(Write(Root(downloads + run)), L"", job));
    EXPECT_FALSE(job.has_install);
    EXPECT_TRUE(job.commands.empty());
    EXPECT_FALSE(job.downloads_silent);
    EXPECT_EQ(job.initial_trigger, L"app_exit");
  }
}

TEST_F(LoadJobTest, MissingRequiredItemsFail) {
  const std::string ok_downloads = "<downloads><download url=\"a\" size=\"1\"/></downloads>";
  struct Case {
    const char* name;
    std::string xml;
  } const kCases[] = {
      {"no title",
       "<dlx_params base_regkey=\"k\" id=\"j\" download_url=\"u\" download_dir=\"d\">" +
           ok_downloads + "</dlx_params>"},
      {"no downloads", Root("")},
      {"download without url", Root("<downloads><download size=\"1\"/></downloads>")},
      {"empty size", Root("<downloads><download url=\"a\" size=\"\"/></downloads>")},
      {"size not decimal", Root("<downloads><download url=\"a\" size=\"-1\"/></downloads>")},
      {"not XML", "<dlx_params"},
      {"another root", "<other/>"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    DownloadJob job;
    WStringEx why;
    EXPECT_FALSE(LoadDownloadJob(Write(row.xml), L"", job, &why));
    EXPECT_FALSE(why.empty());
  }
  DownloadJob job;
  EXPECT_FALSE(LoadDownloadJob(root_.wstr() + L"/missing.xml", L"", job));
}

TEST_F(LoadJobTest, ShouldInstallLogsAndSpendsThePassedDelay) {
  DownloadJob job;
  ASSERT_TRUE(LoadDownloadJob(
      Write(Root("<downloads><download url=\"a\" size=\"1\"/></downloads>")), L"", job));
  const CDownloadJobState state(kKey, L"job1");
  // A date ten seconds in the past is due. ShouldInstall installs at trigger 1 and removes the
  // spent schedule.
  ASSERT_TRUE(state.SetSchedule(0, platform::NowSeconds() - 10));
  job.launch_trigger = 1;
  EXPECT_TRUE(ShouldInstall(job));
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, WStringEx(kKey) + L"\\DLX\\Schedules\\job1").ok());
  ASSERT_TRUE(state.SetSchedule(2, platform::NowSeconds()));
  EXPECT_FALSE(ShouldInstall(job));
  // Each decision is appended to the download log as its own line, in call order.
  EXPECT_EQ(ReadFileBytes(std::filesystem::path(std::wstring(DownloadLogPath()))),
            "Installing job because DLX launch trigger 1  matches the resume trigger 1\n"
            "Skipping install because the delay of DLX job job1 is not over\n");
}

// Which trigger may pass a delay that is not over, and which spends it. The job
// installs at exit (the default) unless its downloads are silent and it is asked
// explicitly.
TEST_F(LoadJobTest, ShouldInstallByTriggerAndDelay) {
  struct Case {
    const char* name;
    const char* downloads_silent;  // null: no attribute
    int trigger;
    int delay_days;  // 0: over ten seconds ago
    bool install;
    bool delay_left;
  };
  // The table expects the exit trigger to keep a running delay and to remove one that has passed.
  // An explicit request removes the delay whether or not silent downloads stop the install. A
  // passed delay is removed even when the launch trigger does not match.
  const Case kCases[] = {
      {"the exit trigger after the delay", nullptr, 1, 0, true, false},
      {"the exit trigger within the delay", nullptr, 1, 2, false, true},
      {"the launch trigger after the delay: not its trigger", nullptr, 0, 0, false, false},
      {"an explicit request within the delay", "0", 2, 2, true, false},
      {"an explicit request of silent downloads within the delay", "1", 2, 2, false, false},
  };
  const CDownloadJobState state(kKey, L"job1");
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const std::string silent =
        row.downloads_silent ? std::string(" silent=\"") + row.downloads_silent + "\"" : "";
    DownloadJob job;
    ASSERT_TRUE(LoadDownloadJob(
        Write(Root("<downloads" + silent + "><download url=\"a\" size=\"1\"/></downloads>")), L"",
        job));
    // A delay of 0 is written ten seconds in the past, so it has already passed. Other delays run
    // from now.
    ASSERT_TRUE(row.delay_days == 0 ? state.SetSchedule(0, platform::NowSeconds() - 10)
                                    : state.SetSchedule(row.delay_days, platform::NowSeconds()));
    job.launch_trigger = row.trigger;
    EXPECT_EQ(ShouldInstall(job), row.install);
    // The Schedules key is still present only when the delay was left unspent.
    EXPECT_EQ(RegKeyExists(HKEY_CURRENT_USER, WStringEx(kKey) + L"\\DLX\\Schedules\\job1").ok(),
              row.delay_left);
  }
}

}  // namespace
}  // namespace MRTTAV::testing
