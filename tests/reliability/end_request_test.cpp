// The end request a signal makes (console::Console::end_requested): whatever input the
// program waits in, field input, a zoom or the preview's speed prompt, ends, and the program
// leaves by its own way out: every file flushed, then closed, exit code 0. (The terminal then
// ends the process by the signal; signal_e2e.sh shows that part with the real programs.)
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "keyed/keyed.h"
#include "tests/reliability/program_driver.h"
#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

using keyed::SeamCall;

// The seam calls of a program's run, by kind and file, from when the end was requested.
struct AfterRequest {
  std::shared_ptr<bool> requested = std::make_shared<bool>(false);
  std::shared_ptr<std::vector<std::pair<SeamCall, std::string>>> calls =
      std::make_shared<std::vector<std::pair<SeamCall, std::string>>>();
  std::shared_ptr<std::map<int, std::string>> names =
      std::make_shared<std::map<int, std::string>>();

  void Watch(forms::Program& program) {
    program.kit.seam.observer = [r = requested, c = calls, n = names](const keyed::SeamEvent& e) {
      if ((e.call == SeamCall::kOpen || e.call == SeamCall::kCreate) && e.handle >= 0)
        (*n)[e.handle] = std::string(e.name);
      if (*r) c->push_back({e.call, (*n)[e.handle]});
    };
  }
  // The program's own files were each closed once, and whatever was written to one of them
  // after the request was synced before it was closed.
  void ExpectFlushedAndClosed(Which which) const {
    const keycheck::ProgramSpec& layout = keycheck::SpecOf(CheckOf(which));
    for (const char* name : {layout.data_name, layout.indexes[0].name, layout.indexes[1].name}) {
      int closed = 0;
      bool unsynced = false;
      for (const auto& [call, file] : *calls) {
        if (file != name) continue;
        if (call == SeamCall::kWrite) unsynced = true;
        if (call == SeamCall::kSync) unsynced = false;
        if (call == SeamCall::kClose) {
          EXPECT_FALSE(unsynced) << name << " closed with writes not synced";
          ++closed;
        }
      }
      EXPECT_EQ(closed, 1) << name;
    }
  }
};

Known Glyph(char character) {
  return {std::string(9, ' ') + character, "  ###########  "};
}

TEST(EndRequest, FieldInputEndsAndTheFilesAreFlushedAndClosed) {
  ScratchFolder folder;
  for (Which which : {Which::kKestova, Which::kTelvarin}) {
    AfterRequest after;
    ProgramRun run;
    ASSERT_TRUE(StartRun(run, which, [&](forms::Program& p) { after.Watch(p); }));
    ScriptCommand(run, PlanAdds(which, 5, 1)[0]);
    ASSERT_TRUE(Pass(run));
    console::AddKeys(run.con, "typed but never added");
    run.con.end_requested = SIGTERM;
    *after.requested = true;
    EXPECT_FALSE(Pass(run)) << NameOf(which) << ": the pass did not end the program";
    EXPECT_EQ(forms::StopProgram(run.program()), 0);
    after.ExpectFlushedAndClosed(which);
    EXPECT_EQ(keycheck::CheckProgramFiles(".", CheckOf(which)), std::vector<std::string>{});
    EXPECT_EQ(LiveRecords(which).size(), 1u) << NameOf(which);
  }
}

TEST(EndRequest, ZoomEndsAndTelvarinFlushesAndCloses) {
  ScratchFolder folder;
  {  // the glyphs of "SUN" and the blank, in the blank character set
    ProgramRun glyphs;
    ASSERT_TRUE(StartRun(glyphs, Which::kKestova));
    for (char c : std::string("SUN ")) {
      ScriptCommand(glyphs, {CommandKind::kAdd, Glyph(c)});
      Pass(glyphs);
    }
    ASSERT_EQ(EndRun(glyphs), 0);
  }
  AfterRequest after;
  ProgramRun run;
  ASSERT_TRUE(StartRun(run, Which::kTelvarin, [&](forms::Program& p) { after.Watch(p); }));
  ScriptCommand(run, {CommandKind::kAdd, {"1        ", "SUN" + std::string(37, ' ')}});
  ASSERT_TRUE(Pass(run));
  int scrolled = 0;
  run.telvarin->zoom.ObserveForTests = [&](phrase::ZoomEvent event) {
    if (event != phrase::ZoomEvent::kScrolled || ++scrolled != 20) return;
    run.con.end_requested = SIGTERM;  // as the terminal does when the signal comes
    *after.requested = true;
  };
  console::AddKeys(run.con, "1        \r");  // Get phrase 1
  ASSERT_TRUE(Pass(run));
  console::AddKey(run.con, console::F(1));
  console::AddKey(run.con, 'x', 600000);  // a key ten minutes later: the zoom runs until then
  Pass(run);
  EXPECT_GE(scrolled, 20) << "the zoom did not run: " << run.program().form.MessageLine;
  // The zoom looks for a key before each character: at most one more character is drawn.
  EXPECT_LT(scrolled, 20 + 20) << "the zoom ran on after the end request";
  for (int passes = 0; Pass(run); ++passes) ASSERT_LT(passes, 3) << "the program does not end";
  EXPECT_EQ(forms::StopProgram(run.program()), 0);
  after.ExpectFlushedAndClosed(Which::kTelvarin);
  EXPECT_EQ(keycheck::CheckProgramFiles(".", keycheck::Program::kTelvarin),
            std::vector<std::string>{});
}

TEST(EndRequest, PreviewSpeedPromptEnds) {
  ScratchFolder folder;
  AfterRequest after;
  ProgramRun run;
  ASSERT_TRUE(StartRun(run, Which::kKestova, [&](forms::Program& p) { after.Watch(p); }));
  ScriptCommand(run, {CommandKind::kAdd, Glyph('A')});
  ASSERT_TRUE(Pass(run));
  console::AddKey(run.con, console::F(1));
  console::AddKeys(run.con, "3");  // the speed typed, Enter never comes
  run.con.end_requested = SIGHUP;
  *after.requested = true;
  for (int passes = 0; Pass(run); ++passes) ASSERT_LT(passes, 3) << "the program does not end";
  EXPECT_EQ(forms::StopProgram(run.program()), 0);
  after.ExpectFlushedAndClosed(Which::kKestova);
}

}  // namespace
}  // namespace reliability
