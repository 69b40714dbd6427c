/*
 * Tests how download jobs are prepared from a DLX_PARAMS description and how they are started.
 * CDownloadJobParams parses the description once, picks the job id and job folder below the
 * product's downloads folder, writes the parameter file, and only then yields a download manager
 * command line. LoadDownloadJob reads that file back so the tests can check what was kept. The
 * probe executable is copied in as DLX.exe, so each launch leaves its arguments in dlx_args.txt
 * for the tests to read. CMsgAutoUpdate is checked on top of this: it takes the block out of a
 * message's cached page, refuses pages and jobs it must not start, and starts the rest through the
 * same context.
 */
#include "framework/jobs/dlx_params.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/jobs/msg_auto_update.h"
#include "tav/download_jobs.h"
#include "tav/platform/clock.h"
#include "tests/context/context_fixture.h"
#include "tests/platform/probe/probe_client.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

// Element names are uppercase, download_url holds a raw '&', and download_dir is empty, so the job
// folder comes from id upd1. Both download_ui_path and cancelconfirm_ui_path are empty, which lets
// the UI service fill those dialog pages in the second test.
constexpr wchar_t kDescription[] =
    L"<DLX_PARAMS base_regkey=\"Server\\Key\" id=\"upd1\" title=\"Update\" "
    L"download_url=\"https://h/files?a=1&b=2\" download_dir=\"\">"
    L"<DOWNLOADS silent=\"0\" download_ui_path=\"\" cancelconfirm_ui_path=\"\">"
    L"<DOWNLOAD url=\"a.bin\" size=\"3\"/></DOWNLOADS>"
    L"<RUNCOMMANDS run_option=\"wait\" install_ui_path=\"\">"
    L"<RUNCOMMAND name=\"setup\" param=\"-q\"/></RUNCOMMANDS></DLX_PARAMS>";

// The tests expect a page such as /opt/ui/pages/downloaddlg.htm, so the job joins the base folder
// with the resource path returned here.
class FakeUI : public IDownloadUIService {
 public:
  WStringEx GetResourcePath(const WStringEx& name) override { return L"pages/" + name + L".htm"; }
  WStringEx GetUIBaseFolder() override { return L"/opt/ui"; }
};

// A product context whose download manager is the probe, recording its arguments.
class DownloadJobTest : public ContextTest {
 protected:
  // SourceID S1 and the core made with L1 together give the L1_S1 downloads folder that
  // Downloads() hard-codes. Pointing the download manager folder at manager_ makes every launch
  // run the copied probe.
  void SetUp() override {
    SetMachineText(L"SourceID", L"S1");
    core_ = MakeCore(L"L1");
    manager_ = root_.path() / "bin";
    fs::create_directories(manager_);
    fs::copy_file(TAV_PROBE_PATH, manager_ / "DLX.exe");
    core_->SetDownloadManagerFolder(manager_.wstring());
  }
  WStringEx Downloads() const { return Common(L"/Mirat/Downloads/L1_S1"); }
  // The arguments the probe recorded, once it has run.
  std::string Recorded() const {
    // The probe may write its file after the launch call has returned, so this waits for the file
    // to exist and be non-empty before reading it.
    const fs::path file = manager_ / "dlx_args.txt";
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(file) && !ReadFileBytes(file).empty(); }));
    return ReadFileBytes(file);
  }

  std::unique_ptr<WTAVCoreBase> core_;
  fs::path manager_;
};

TEST_F(DownloadJobTest, PrepareWriteAndCommandLine) {
  CDownloadJobParams params;
  const WStringEx text = kDescription;
  // The arguments are the product key, the downloads folder, no UI service, the description with
  // its length in wide characters, the page it came from, and true. With true the loaded job's
  // downloads are silent, even though the description says silent="0".
  ASSERT_TRUE(params.PrepareDownloadJob(kProductKey, Downloads(), nullptr, text.c_str(),
                                        static_cast<uint32_t>(text.size()), L"/c/x/page.htm",
                                        true));
  EXPECT_EQ(params.GetJobId(), L"upd1");
  EXPECT_EQ(params.GetJobFolder(), Downloads() + L"/upd1");
  // The command line stays empty until WriteDownloadParameters has written the file.
  EXPECT_EQ(params.DownloadManagerCommandLine(), L"") << "nothing written yet";
  ASSERT_TRUE(params.WriteDownloadParameters());
  // It quotes the written parameter file, passes -launch=2, and ends in a space after which the UI
  // base would follow.
  EXPECT_EQ(params.DownloadManagerCommandLine(),
            L"-file=\"" + Downloads() + L"/upd1/dlx_params.xml\" -launch=2 ");
  DownloadJob job;
  WStringEx why;
  ASSERT_TRUE(LoadDownloadJob(params.GetParameterFile(), L"", job, &why)) << why.ToUtf8();
  EXPECT_EQ(job.base_key, kProductKey);
  EXPECT_EQ(job.download_url, L"https://h/files?a=1&b=2") << "the & was escaped, not lost";
  EXPECT_EQ(job.download_dir, Downloads() + L"/upd1");
  EXPECT_TRUE(job.downloads_silent);
  EXPECT_TRUE(job.has_install);
  // Only 10 characters, "<DLX_PARAM", are passed, so the length, not the terminating null, bounds
  // the parse.
  EXPECT_TRUE(CDownloadJobParams().PrepareDownloadJob(kProductKey, Downloads(), nullptr,
                                                      text.c_str(), 10, L"", false) == false)
      << "a cut description does not parse";
  EXPECT_FALSE(params.PrepareDownloadJob(kProductKey, Downloads(), nullptr, text.c_str(),
                                         static_cast<uint32_t>(text.size()), L"", true))
      << "a handler prepares once";
}

TEST_F(DownloadJobTest, TheUIServiceFillsTheDialogPages) {
  FakeUI ui;
  CDownloadJobParams params;
  const WStringEx text = kDescription;
  ASSERT_TRUE(params.PrepareDownloadJob(kProductKey, Downloads(), &ui, text.c_str(),
                                        static_cast<uint32_t>(text.size()), L"", false));
  ASSERT_TRUE(params.WriteDownloadParameters());
  EXPECT_EQ(params.DownloadManagerCommandLine(),
            L"-file=\"" + Downloads() + L"/upd1/dlx_params.xml\" -launch=2  -uibase=\"/opt/ui\"");
  DownloadJob job;
  ASSERT_TRUE(LoadDownloadJob(params.GetParameterFile(), L"/opt/ui", job));
  // Index 0 is the download dialog and index 6 the cancel confirmation, both filled from the
  // service because their attributes are empty. Index 1 has no attribute and stays empty.
  EXPECT_EQ(job.dialog_pages[0], L"/opt/ui/pages/downloaddlg.htm");
  EXPECT_EQ(job.dialog_pages[1], L"") << "only where the attribute exists";
  EXPECT_EQ(job.dialog_pages[6], L"/opt/ui/pages/cancelconfirm_dlg.htm");
  EXPECT_EQ(job.install_ui_path, L"/opt/ui/pages/installdlg.htm");
  // The last argument was false here, so silent="0" is kept.
  EXPECT_FALSE(job.downloads_silent);
}

TEST_F(DownloadJobTest, JobIdAndFolderRules) {
  struct Case {
    const char* name;
    const wchar_t* root_attributes;
    const wchar_t* page;
    bool ok;
    const wchar_t* folder;  // below the downloads folder
  } const kCases[] = {
      {"the description's id", L"id=\"j1\"", L"/c/Messages/m1/d.htm", true, L"/j1"},
      {"the page's folder", L"id=\"\"", L"/c/Messages/m1/d.htm", true, L"/m1"},
      {"no folder either", L"id=\"\"", L"d.htm", true, L"/DefaultJob"},
      {"an id that leaves the folder", L"id=\"../x\"", L"", false, L""},
      {"an id that is a parent", L"id=\"..\"", L"", false, L""},
      {"an own folder inside", L"id=\"j1\" download_dir=\"<D>/own\"", L"", true, L"/own"},
      {"an own folder outside", L"id=\"j1\" download_dir=\"/etc\"", L"", true, L"/j1"},
      {"an own folder climbing out", L"id=\"j1\" download_dir=\"<D>/../x\"", L"", true, L"/j1"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    WStringEx attributes = row.root_attributes;
    // The "<D>" marker becomes the downloads folder, so the inside and climbing cases give
    // absolute paths.
    attributes.Replace(L"<D>", Downloads());
    const WStringEx text = L"<dlx_params " + attributes +
                           L"><downloads><download url=\"a\" size=\"1\"/></downloads></dlx_params>";
    CDownloadJobParams params;
    EXPECT_EQ(params.PrepareDownloadJob(kProductKey, Downloads(), nullptr, text.c_str(),
                                        static_cast<uint32_t>(text.size()), row.page, false),
              row.ok);
    if (row.ok) {
      EXPECT_EQ(params.GetJobFolder(), Downloads() + row.folder);
    }
  }
  // Neither the refused "../x" id nor the climbing download_dir may have created a folder x in the
  // test root.
  EXPECT_FALSE(fs::exists(root_.path() / "x"));
}

TEST_F(DownloadJobTest, EditingASavedParameterFile) {
  const auto file = root_.path() / "p.xml";
  WriteFileBytes(file, "<dlx_params><downloads silent=\"1\"/><runcommands initial_trigger=\"app_exit\"/>"
                       "</dlx_params>");
  // MakeInstallResumeAtLogon sets both initial_trigger and resumption_trigger to logon, and
  // SetDownloadsSilent rewrites silent to "0".
  ASSERT_TRUE(MakeInstallResumeAtLogon(file.wstring()));
  ASSERT_TRUE(SetDownloadsSilent(file.wstring(), false));
  const std::string saved = ReadFileBytes(file);
  EXPECT_NE(saved.find("initial_trigger=\"logon\" resumption_trigger=\"logon\""), std::string::npos)
      << saved;
  EXPECT_NE(saved.find("silent=\"0\""), std::string::npos) << saved;
  // Two downloads elements and no runcommands element: each edit needs exactly one matching
  // element, so both calls fail.
  WriteFileBytes(file, "<dlx_params><downloads/><downloads/></dlx_params>");
  EXPECT_FALSE(SetDownloadsSilent(file.wstring(), false)) << "not exactly one";
  EXPECT_FALSE(MakeInstallResumeAtLogon(file.wstring())) << "none";
}

TEST_F(DownloadJobTest, RequiredAndFreeSpace) {
  // 3 * 1048576 + 5 bytes come out as "3 MB": the remainder below a whole megabyte is dropped
  // before formatting.
  EXPECT_EQ(FormatRequiredSpace(3 * 1048576 + 5, L"%d MB"), L"3 MB");
  EXPECT_TRUE(HasEnoughSpace(root_.wstr(), 1));
  // 2^62 bytes exceed any real free space, and a folder that does not exist reports no space at
  // all.
  EXPECT_FALSE(HasEnoughSpace(root_.wstr(), int64_t{1} << 62));
  EXPECT_FALSE(HasEnoughSpace(root_.wstr() + L"/missing", 1));
}

TEST_F(DownloadJobTest, LaunchingAPendingJob) {
  // The call returns -1 when the job's dlx_params.xml is missing from its folder.
  EXPECT_EQ(core_->LaunchPendingJob(L"upd1", 0), -1) << "no parameter file";
  WriteFileBytes(fs::path(std::wstring(Downloads())) / "upd1" / "dlx_params.xml", "<dlx_params/>");
  // With the file present, the launch trigger 3 reaches the probe as -launch=3, and the test
  // expects 6 back. The recorded lines are a fixed first name, the unquoted -file path, the
  // trigger, and a directory equal to the test's current path.
  EXPECT_EQ(core_->LaunchPendingJob(L"upd1", 3), 6);
  EXPECT_EQ(Recorded(), "MiratDownloadMgr\n-file=" + WStringEx(Downloads()).ToUtf8() +
                            "/upd1/dlx_params.xml\n-launch=3\n" + fs::current_path().string() +
                            "\n");
}

TEST_F(DownloadJobTest, AMissingDownloadManagerStartsNothing) {
  // Without DLX.exe, LaunchDownloadJob fails and leaves no pending state for upd1 behind.
  fs::remove(manager_ / "DLX.exe");
  CDownloadJobParams params;
  const WStringEx text = kDescription;
  EXPECT_FALSE(core_->LaunchDownloadJob(params, text.c_str(), static_cast<uint32_t>(text.size()),
                                        L"", true, true));
  EXPECT_EQ(GetDownloadJobStatus(kProductKey, L"upd1"), -1);
}

// Auto-update against a real product context and the probe as the download manager.
class AutoUpdateJobTest : public DownloadJobTest {
 protected:
  void SetUp() override {
    DownloadJobTest::SetUp();
    // Pages are written below cache/Messages, the folder that update_ is set up with, and the core
    // lets it launch jobs.
    messages_ = root_.path() / "cache" / "Messages";
    update_.SetUp(kProductKey, messages_.wstring(), core_.get(), nullptr);
    // Message 0 has id upd1; message 1 has an empty id, which Accept refuses.
    ASSERT_TRUE(document_.LoadXml(L"<m><message id=\"upd1\"/><message id=\"\"/></m>").ok());
  }
  XmlNode Message(int i) const { return document_.SelectNodes(L"//message")[i]; }
  void Page(const std::string& name, const std::string& bytes) {
    WriteFileBytes(messages_ / name, bytes);
  }

  fs::path messages_;
  CMsgAutoUpdate update_;
  XmlDocument document_;
};

TEST_F(AutoUpdateJobTest, AcceptAndStart) {
  // The page puts text and UTF-8 bytes before the block and a stray closing tag after it. The
  // description runs only to the first </dlx_params>, and the UTF-8 title decodes to é.
  Page("d/upd1.htm", "<html>\xC3\xA9<dlx_params id=\"upd1\" title=\"\xC3\xA9t\xC3\xA9\" "
                     "base_regkey=\"\" download_url=\"http://h/\" download_dir=\"\"><downloads>"
                     "<download url=\"a\" size=\"1\"/></downloads></dlx_params> after "
                     "</dlx_params></html>");
  // The page path uses backslashes and is taken relative to the messages folder, as GetDetailPath
  // shows.
  ASSERT_TRUE(update_.Accept(Message(0), L"d\\upd1.htm", true));
  EXPECT_EQ(update_.GetDetailPath(), (messages_ / "d" / "upd1.htm").wstring());
  EXPECT_TRUE(update_.GetDescription().StartsWith(L"<dlx_params id=\"upd1\" title=\"\u00e9t\u00e9\""));
  EXPECT_TRUE(update_.GetDescription().ends_with(L"</downloads></dlx_params>"));
  update_.Start(L"d\\upd1.htm", true);
  const std::string recorded = Recorded();
  EXPECT_EQ(recorded.substr(0, 23), "MiratDownloadMgr\n-file=");
  // Start passes -launch=2, and because true was passed the job's downloads load as silent.
  EXPECT_NE(recorded.find("/upd1/dlx_params.xml\n-launch=2\n"), std::string::npos) << recorded;
  DownloadJob job;
  ASSERT_TRUE(LoadDownloadJob(Downloads() + L"/upd1/dlx_params.xml", L"", job));
  EXPECT_EQ(job.title, L"\u00e9t\u00e9");
  EXPECT_TRUE(job.downloads_silent);
}

TEST_F(AutoUpdateJobTest, WhatIsNotAccepted) {
  Page("ok.htm", "<dlx_params id=\"upd1\"></dlx_params>");
  Page("none.htm", "<html>no block</html>");
  Page("open.htm", "<dlx_params id=\"upd1\">");
  WriteFileBytes(root_.path() / "cache" / "outside.htm", "<dlx_params></dlx_params>");
  // The refusals are, in order: a message without an id, a page without a block, a block that is
  // never closed, a missing page, and a page outside the messages folder.
  EXPECT_FALSE(update_.Accept(Message(1), L"ok.htm", true)) << "no id";
  EXPECT_FALSE(update_.Accept(Message(0), L"none.htm", true));
  EXPECT_FALSE(update_.Accept(Message(0), L"open.htm", true));
  EXPECT_FALSE(update_.Accept(Message(0), L"missing.htm", true));
  EXPECT_FALSE(update_.Accept(Message(0), L"../outside.htm", true));
  const CDownloadJobState state(kProductKey, L"upd1");
  // A schedule one day ahead is not due yet, so Accept refuses until -1 clears it.
  ASSERT_TRUE(state.SetSchedule(1, platform::NowSeconds()));
  EXPECT_FALSE(update_.Accept(Message(0), L"ok.htm", true)) << "not due";
  ASSERT_TRUE(state.SetSchedule(-1, 0));
  // A cancelled job is refused until its flag is cleared, after which the same page is accepted.
  ASSERT_TRUE(state.SetCanceled(true));
  EXPECT_FALSE(update_.Accept(Message(0), L"ok.htm", true)) << "cancelled";
  ASSERT_TRUE(state.SetCanceled(false));
  EXPECT_TRUE(update_.Accept(Message(0), L"ok.htm", true));
  // With no core passed to SetUp, nothing can be accepted.
  CMsgAutoUpdate without_context;
  without_context.SetUp(kProductKey, messages_.wstring(), nullptr, nullptr);
  EXPECT_FALSE(without_context.Accept(Message(0), L"ok.htm", true));
}

}  // namespace
}  // namespace MRTTAV::testing
