// Dialogs, modal forms and window messages on the headless backend: what the Interaction
// scripts and records, questions asked from a worker thread, the standard exception display,
// and posted messages reaching a form's WndProc.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "classlib/Dialogs.h"
#include "classlib/Forms.h"
#include "classlib/Interaction.h"
#include "classlib/StdCtrls.h"

namespace {

// Form resource shared by the tests in this file: Button1 runs the form's onClick, OkButton
// carries ModalResult 1 (the modal test expects mrOk from it), and OD is an open dialog whose
// Filter is recorded when the dialog is shown.
const char kForm[] = R"(object Form1: TForm
  Caption = 'Messages'
  object Button1: TButton
    Caption = 'Go'
    OnClick = Button1Click
  end
  object OkButton: TButton
    Caption = 'OK'
    ModalResult = 1
  end
  object OD: TOpenDialog
    Filter = 'Korvella Backup (*.kbk)|*.KBK'
  end
end
)";

// Test form built from kForm. Its members are filled by matching the object names in the resource,
// and it keeps every user-range message it receives so that the message tests can check their
// order.
class MessageForm : public TForm {
public:
  TButton* Button1 = nullptr;
  TButton* OkButton = nullptr;
  TOpenDialog* OD = nullptr;
  std::vector<TMessage> received;
  std::function<void()> onClick;

  // The resource is loaded under the name TFORM1. Objects and the handler are bound by the names
  // used in kForm, between LoadFromText and EndLoad, as every form in these tests does.
  explicit MessageForm(TComponent* owner = nullptr) : TForm(owner) {
    LoadFromText("TFORM1", kForm);
    Bind("Button1", Button1);
    Bind("OkButton", OkButton);
    Bind("OD", OD);
    BindHandler("Button1Click", &MessageForm::Button1Click);
    EndLoad();
  }
  // Forwards the click to onClick only when a function is set, so a form with no onClick ignores
  // Button1.
  void Button1Click(TObject*) {
    if (onClick)
      onClick();
  }
  // Messages from WM_USER up are recorded and not passed on. Lower messages such as WM_CLOSE still
  // reach TForm::WndProc, which the main-form closing test relies on.
  void WndProc(TMessage& message) override {
    if (message.Msg >= WM_USER) {
      received.push_back(message);
      return;
    }
    TForm::WndProc(message);
  }
};

// A result pushed beforehand answers the next dialog; with none queued, the dialog answers with
// the first button in its set.
TEST(WindowDialogs, MessageDialogsAnswerAsScriptedOrWithTheirFirstButton) {
  Interaction ui;
  struct Case {
    TMsgDlgButtons buttons;
    int scripted;  // mrNone: not scripted
    TModalResult want;
  };
  // In each unscripted row the expected answer is the first listed button: Yes, Abort and OK.
  const Case cases[] = {
      {Buttons(mbYes, mbNo, mbNoToAll, mbYesToAll), mrNone, mrYes},
      {Buttons(mbYes, mbNo, mbNoToAll, mbYesToAll), mrNoToAll, mrNoToAll},
      {Buttons(mbAbort, mbRetry, mbIgnore), mrNone, mrAbort},
      {Buttons(mbAbort, mbRetry, mbIgnore), mrRetry, mrRetry},
      {Buttons(mbAbort, mbIgnore), mrIgnore, mrIgnore},
      {Buttons(mbOK, mbCancel), mrNone, mrOk},
      {Buttons(mbOK, mbCancel), mrCancel, mrCancel},
  };
  for (const Case& c : cases) {
    // Only scripted rows push a result, so each pushed result is used by the very next MessageDlg
    // and unscripted rows find the queue empty.
    if (c.scripted != mrNone)
      ui.PushResult(c.scripted);
    EXPECT_EQ(MessageDlg("question", mtConfirmation, c.buttons, 0), c.want);
  }
  // Every dialog is recorded, scripted or not, so there is one entry per case. Entry 2 is the
  // unscripted Abort/Retry/Ignore row.
  auto shown = ui.History();
  ASSERT_EQ(shown.size(), std::size(cases));
  EXPECT_EQ(shown[2].kind, Interaction::Kind::MessageDlg);
  EXPECT_EQ(shown[2].buttons, Buttons(mbAbort, mbRetry, mbIgnore));
  EXPECT_EQ(shown[2].type, mtConfirmation);
  EXPECT_EQ(shown[2].text, "question");
}

TEST(WindowDialogs, InputBoxesAndFileDialogs) {
  Interaction ui;
  AnsiString password = "old";
  ui.PushText("secret");
  EXPECT_TRUE(InputQuery("Password for \"a.zip\"", "Enter password: ", password, true));
  EXPECT_EQ(password, "secret");
  // The second argument false scripts a Cancel, so the queued text must not reach the variable.
  ui.PushText("ignored", false);
  EXPECT_FALSE(InputQuery("c", "p", password));
  EXPECT_EQ(password, "secret") << "Cancel leaves the value";
  // With nothing queued, the input box behaves as cancelled and returns its default.
  EXPECT_EQ(InputBox("c", "p", "default"), "default") << "unscripted: Cancel";

  MessageForm form;
  form.OD->FileName = "K:\\last.kbk";
  // Unscripted, Execute returns false and the preset FileName stays.
  EXPECT_FALSE(form.OD->Execute());
  EXPECT_EQ(form.OD->FileName, "K:\\last.kbk");
  ui.PushOpen("K:\\backup");
  EXPECT_TRUE(form.OD->Execute());
  EXPECT_EQ(form.OD->FileName, "K:\\backup") << "no extension is added";
  auto shown = ui.History();
  // Five entries: InputQuery twice, InputBox once, then the two Execute calls. For input boxes the
  // filter field holds the starting value, and for the open dialog the text field holds the file
  // name it started with.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].filter, "old") << "the input box starts with the value";
  EXPECT_EQ(shown[3].kind, Interaction::Kind::OpenDialog);
  EXPECT_EQ(shown[3].filter, "Korvella Backup (*.kbk)|*.KBK");
  EXPECT_EQ(shown[3].text, "K:\\last.kbk");
}

// The main thread only joins and pumps no messages, so the scripted answers must come back to the
// worker without the message loop. The answers vector is touched by the worker alone until the
// join.
TEST(WindowDialogs, AWorkerAsksAndWaitsForTheAnswer) {
  Interaction ui;
  ui.PushResult(mrRetry);
  ui.PushResult(mrIgnore);
  std::vector<TModalResult> answers;
  std::thread worker([&] {
    for (int i = 0; i < 2; ++i)
      answers.push_back(MessageDlg("x. File processing error, possibly disk is full", mtConfirmation,
                                   Buttons(mbAbort, mbRetry, mbIgnore), 0));
  });
  worker.join();
  EXPECT_EQ(answers, (std::vector<TModalResult>{mrRetry, mrIgnore}));
  EXPECT_EQ(ui.History().size(), 2u);
}

// done is atomic because the worker sets it while the main thread's predicate reads it. The test
// expects the queued code to run inside ProcessMessagesUntil on this thread.
TEST(WindowDialogs, WorkerRunsCodeOnTheUserInterfaceThread) {
  std::atomic<bool> done{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    Application->RunOnUiThread([&] { ranOn = std::this_thread::get_id(); });
    done = true;
  });
  EXPECT_TRUE(Application->ProcessMessagesUntil([&] { return done.load(); }, 5000));
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(WindowForms, ModalFormEndsWithTheResultOfItsButton) {
  Interaction ui;
  MessageForm modal;
  // OnShowModal plays the user while the form is modal. Clicking OK ends it with the button's
  // ModalResult, and closing ends it with mrCancel.
  ui.OnShowModal = [](TForm* form) { static_cast<MessageForm*>(form)->OkButton->Click(); };
  EXPECT_EQ(modal.ShowModal(), mrOk);
  EXPECT_FALSE(modal.Visible);
  ui.OnShowModal = [](TForm* form) { form->Close(); };
  EXPECT_EQ(modal.ShowModal(), mrCancel);
  auto shown = ui.History();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, Interaction::Kind::ShowModal);
  EXPECT_EQ(shown[0].caption, "Messages");
}

// An exception leaving a click handler is shown in a message box titled with Application->Title,
// so Title is set before the clicks.
TEST(WindowForms, HandlerExceptionsGoToTheStandardDisplay) {
  Interaction ui;
  Application->Title = "QEL Korvella Maintenance Tools";
  MessageForm form;
  form.onClick = [] { throw Exception("no such table: drivers"); };
  form.Button1->Click();
  form.onClick = [] { throw 42; };
  form.Button1->Click();
  auto shown = ui.History();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, Interaction::Kind::MessageBox);
  EXPECT_EQ(shown[0].text, "no such table: drivers");
  EXPECT_EQ(shown[0].caption, "QEL Korvella Maintenance Tools");
  EXPECT_EQ(shown[1].text, "") << "a thrown object that is no Exception shows an empty text";
}

// Two PostMessage forms are used: by handle and by form pointer. p takes 0, 25, 50, 75 and 100,
// which gives five progress messages plus one done message, six in all.
TEST(WindowMessages, PostedMessagesReachWndProcInOrder) {
  MessageForm form;
  constexpr unsigned kProgress = WM_USER + 103, kDone = WM_USER + 100;
  std::thread worker([&] {
    for (int p = 0; p <= 100; p += 25)
      EXPECT_TRUE(PostMessage(form.Handle(), kProgress, TWParam(p), p));
    EXPECT_TRUE(PostMessage(&form, kDone, 0, 0));
  });
  worker.join();
  // The worker has finished posting, yet nothing may arrive until the main thread runs
  // ProcessMessages.
  EXPECT_TRUE(form.received.empty()) << "nothing is handled before the loop runs";
  Application->ProcessMessages();
  ASSERT_EQ(form.received.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(form.received[size_t(i)].Msg, kProgress);
    EXPECT_EQ(form.received[size_t(i)].WParam, TWParam(i * 25));
  }
  EXPECT_EQ(form.received[5].Msg, kDone);
}

// Posting to a destroyed form's handle or to handle 0 fails. A message queued while the form still
// lived is discarded when processed.
TEST(WindowMessages, MessagesForAGoneFormAreDropped) {
  THandle handle;
  {
    MessageForm form;
    handle = form.Handle();
    EXPECT_TRUE(PostMessage(handle, WM_USER + 1, 0, 0));
  }
  EXPECT_FALSE(PostMessage(handle, WM_USER + 1, 0, 0));
  Application->ProcessMessages();  // the queued one finds no form and is dropped
  EXPECT_FALSE(PostMessage(THandle(0), WM_USER, 0, 0));
}

// A worker may post to the main form from the start, so its window exists from the form's
// creation on; other forms get theirs on first use. Handles are numbered in the order they are
// made, which shows when each was made.
TEST(WindowMessages, TheMainFormsHandleIsMadeWithTheForm) {
  // A local TApplication replaces the global Application for this test and is put back at the end.
  TApplication app;
  TApplication* saved = Application;
  Application = &app;
  MessageForm* main = nullptr;
  MessageForm* second = nullptr;
  app.CreateForm(main);
  app.CreateForm(second);
  MessageForm later;
  // later's handle is made here on first use, which places it between main's (made by CreateForm)
  // and second's (made by the call below).
  THandle laterHandle = later.Handle();
  EXPECT_EQ(app.MainForm, main);
  EXPECT_LT(main->Handle(), laterHandle) << "made by CreateForm, before any other handle";
  EXPECT_GT(second->Handle(), laterHandle) << "a form that is not the main form: on first use";
  EXPECT_TRUE(PostMessage(main, WM_USER + 1, 0, 0));
  app.ProcessMessages();
  ASSERT_EQ(main->received.size(), 1u);
  Application = saved;
}

TEST(WindowMessages, ClosingTheMainFormEndsTheLoop) {
  // The close is queued before Run. Run shows the main form, handles the close and ends with
  // Terminated set.
  TApplication app;
  TApplication* saved = Application;
  Application = &app;
  MessageForm* form = nullptr;
  app.CreateForm(form);
  EXPECT_EQ(app.MainForm, form);
  EXPECT_TRUE(PostMessage(form, WM_CLOSE, 0, 0));
  app.Run();  // returns once the posted close ended the program
  EXPECT_TRUE(app.Terminated);
  EXPECT_TRUE(form->Visible) << "the loop showed the main form";
  Application = saved;
}

} // namespace
