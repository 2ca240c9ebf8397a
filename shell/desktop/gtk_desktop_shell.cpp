// The window's part, built as a loadable module: everything here that
// touches GTK or WebKit. It is linked against nothing of the program; what
// it needs comes in through WindowOptions and the shell interface.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/desktop_shell.hpp"

namespace brevantis::shell {

// State shared by the signal handlers, the call threads and the shell's methods. They hold it as a
// raw pointer, so it has to outlive all of them; the widgets in it are touched on the main loop.
struct WindowState {
  WindowOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // main loop only; null once the window is gone
  bool loadedOnce = false;
  std::mutex logMutex;
};

namespace {

// Invalid UTF-8 is replaced rather than thrown on, because texts from outside may pass through
// here on threads with no handler for the exception.
std::string Dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs fn on the GTK main loop, in the order posted.
void OnMainLoop(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  // GLib calls the function at once if the calling thread already owns the default main context,
  // and otherwise queues it for the main loop. In both cases the last callback frees the heap copy
  // after the run.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source makes the function run once; otherwise the loop would call it again
        // and again.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Hands a script to the page from whichever thread calls. The view is tested when the script runs,
// not when it is posted, because the window may close in between; the script is then dropped.
void Evaluate(WindowState* impl, std::string script) {
  OnMainLoop([impl, script = std::move(script)] {
    if (impl->view)
      webkit_web_view_evaluate_javascript(impl->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void ServeAsset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* impl = static_cast<WindowState*>(data);
  const auto* asset = FindAsset(*impl->options.assets, webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Nicht gefunden: %s",
                                webkit_uri_scheme_request_get_path(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The embedded bytes live as long as the program: no copy, no free.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->second.data(), static_cast<gssize>(asset->second.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->second.size()),
                                   std::string(AssetMimeType(asset->first)).c_str());
  // WebKit holds its own reference to the stream while it reads, so only the one taken at creation
  // is given up here.
  g_object_unref(stream);
}

// window.webkit.messageHandlers.brevantis.postMessage('{"id":1,"operation":"X","args":[]}')
// A call may carry a whole finding aid (a hundred megabytes): it is decoded
// on the call's own thread, never on the main loop, which keeps the window
// responsive, and its text is moved along rather than copied.
void ReceiveCall(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  auto* impl = static_cast<WindowState*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  // The text is taken out of the JavaScript value here, while the handler runs on the main loop,
  // so the thread needs nothing that belongs to WebKit.
  std::unique_ptr<gchar, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
  std::thread([impl, text = std::move(text)]() mutable {
    // With exceptions turned off, broken JSON gives a discarded value, which fails the is_object
    // test below. Such a call gets no answer, since there is no id to address one to.
    auto call = nlohmann::json::parse(text ? text.get() : "", nullptr, false);
    text.reset();
    if (!call.is_object() || !call.contains("id") || !call["id"].is_number_integer()) return;
    const int64_t id = call["id"];
    const std::string operation = call.value("operation", "");
    nlohmann::json args = call.contains("args") ? std::move(call["args"]) : nlohmann::json::array();
    // Emptying the call, and later the arguments and the result, frees each large piece as soon as
    // it is used up, so that they do not all sit in memory together.
    call = nullptr;
    CallOutcome outcome = impl->options.dispatcher(operation, args);
    args = nullptr;
    const bool ok = outcome.kind == CallOutcome::Kind::kResult;
    // A refusal is the web API's object, so the page can branch on its code.
    std::string answer = ok ? Dump(outcome.result) : Dump(RefusalJson(outcome));
    outcome.result = nullptr;
    // For id 7 and a result of [1] the finished script ends in answer(7,true,[1]). The leading
    // test makes it a no-op on a page that has not set up window.__brevantis.
    const std::string head =
        "window.__brevantis&&window.__brevantis.answer(" + std::to_string(id) + "," + (ok ? "true" : "false") + ",";
    std::string script;
    // Head, answer and the closing bracket fit exactly, so appending a huge answer never
    // reallocates the script.
    script.reserve(head.size() + answer.size() + 1);
    script += head;
    script += answer;
    answer.clear();
    answer.shrink_to_fit();
    script += ')';
    Evaluate(impl, std::move(script));
  }).detach();
}

void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<WindowState*>(data);
  // Only the first finished load counts, so a reload neither traces again nor repeats the
  // after-load script.
  if (event != WEBKIT_LOAD_FINISHED || impl->loadedOnce) return;
  impl->loadedOnce = true;
  if (impl->options.trace) impl->options.trace("Seite geladen");
  if (!impl->options.afterLoadScript.empty())
    webkit_web_view_evaluate_javascript(view, impl->options.afterLoadScript.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

// Adds an entry with a Ctrl shortcut. The item keeps the address of the action, not a copy, so the
// function object must stay in place as long as the menu; an empty one makes the entry do nothing.
GtkWidget* MenuEntry(GtkWidget* menu, GtkAccelGroup* accel, const char* label, guint key, std::function<void()>* action) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  gtk_widget_add_accelerator(item, "activate", accel, key, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                     auto* fn = static_cast<std::function<void()>*>(data);
                     if (*fn) (*fn)();
                   }),
                   action);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// Shows a modal file or folder dialog and waits for its end. Cancelling gives an empty text, a
// choice gives its path, and a choice without a local path gives an error. It may be called on the
// main loop or on another thread.
Result<std::string> Choose(WindowState* impl, const front_door::ChooserOptions& options, bool folder) {
  auto run = [impl, options, folder]() -> Result<std::string> {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        options.title.c_str(), impl->window ? GTK_WINDOW(impl->window) : nullptr,
        folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Abbrechen",
        GTK_RESPONSE_CANCEL, "_Öffnen", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_current_folder(chooser, options.startFolder.c_str());
    gtk_file_chooser_set_show_hidden(chooser, options.showHidden);
    gtk_file_chooser_set_create_folders(chooser, options.canCreateFolders);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    // Only files of this machine have a path to hand on.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    Result<std::string> chosen = std::string();
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      // Something was chosen: one without a local path is an error to
      // tell, never a cancel.
      if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
        chosen = std::string(name);
        g_free(name);
      } else {
        chosen = Error::InvalidArgument("Die Auswahl ist kein Ort im Dateisystem");
      }
    }
    gtk_widget_destroy(dialog);
    return chosen;
  };
  // On the main loop's own thread the dialog runs directly, as gtk_dialog_run keeps events flowing
  // through a nested loop. Other threads post it and block until the user has answered.
  if (g_main_context_is_owner(g_main_context_default())) return run();
  // The promise is shared because std::function needs a copyable callable and a promise can only
  // be moved.
  auto done = std::make_shared<std::promise<Result<std::string>>>();
  auto answer = done->get_future();
  OnMainLoop([run, done] { done->set_value(run()); });
  return answer.get();
}

// Ties the shell interface to one window state. Run fills that state and holds the calling thread
// in the GTK loop, while the other methods reach the page or the user through it.
class GtkDesktopShell final : public DesktopShell {
 public:
  Status Run(const WindowOptions& options) override;
  void Emit(const std::string& event, const nlohmann::ordered_json& argument) override;
  void EmitNotice(const std::string& text, const std::string& level) override;
  Result<std::string> OpenFile(const front_door::ChooserOptions& options) override { return Choose(&state_, options, false); }
  Result<std::string> OpenDirectory(const front_door::ChooserOptions& options) override { return Choose(&state_, options, true); }
  void Log(const std::string& text) override;

 private:
  WindowState state_;
};

Status GtkDesktopShell::Run(const WindowOptions& options) {
  WindowState* impl = &state_;
  // The options are copied into the state first, because the handlers and menu entries registered
  // below keep pointers into that copy.
  impl->options = options;
  if (!impl->options.assets) return Error::InvalidArgument("Keine Oberfläche zum Anzeigen");

  // The view keeps its data (storage, caches) in the user's data folder.
  gchar* dataDir = g_build_filename(g_get_user_data_dir(), "brevantis", nullptr);
  gchar* cacheDir = g_build_filename(g_get_user_cache_dir(), "brevantis", nullptr);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", dataDir, "base-cache-directory", cacheDir, nullptr);
  g_free(dataDir);
  g_free(cacheDir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The scheme has to be registered on the context before the page is loaded, since the page and
  // its files come through ServeAsset.
  webkit_web_context_register_uri_scheme(context, "brevantis", ServeAsset, impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // WebKit is told to count the custom scheme as a secure one, which avoids mixed-content
  // warnings, and to admit CORS requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, "brevantis");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "brevantis");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The handler is connected before the name is registered, so no early message is lost. The
  // signal's detail, the registered name and the name the page posts to must all agree.
  g_signal_connect(content, "script-message-received::brevantis", G_CALLBACK(ReceiveCall), impl);
  webkit_user_content_manager_register_script_message_handler(content, "brevantis");
  // Context and content manager can be set only during construction, hence g_object_new with both
  // properties.
  impl->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(LoadChanged), impl);

  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(impl->window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(impl->window), options.width, options.height);
  gtk_window_set_resizable(GTK_WINDOW(impl->window), TRUE);
  g_signal_connect(impl->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     // The view is cleared before the loop is told to quit, so scripts still
                     // waiting in the queue find null instead of a destroyed widget.
                     static_cast<WindowState*>(data)->view = nullptr;
                     gtk_main_quit();
                   }),
                   impl);

  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(impl->window), accel);
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* system = gtk_menu_item_new_with_label("System");
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(system), menu);
  // These addresses point into the state's copy of the options, not into the caller's object.
  MenuEntry(menu, accel, "Update Version", GDK_KEY_u, &impl->options.updateVersion);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  MenuEntry(menu, accel, "Info", GDK_KEY_i, &impl->options.info);
  MenuEntry(menu, accel, "Quit", GDK_KEY_q, &impl->options.quit);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), system);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(impl->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(impl->window), box);

  // The path of this address is "/", which FindAsset turns into index.html.
  webkit_web_view_load_uri(impl->view, "brevantis://app/");
  gtk_widget_show_all(impl->window);
  // Blocks until gtk_main_quit is called, as the destroy handler does when the window goes away.
  gtk_main();
  // The widget is gone by now; with null here, Choose opens a dialog without a parent instead of
  // using a dead pointer.
  impl->window = nullptr;
  g_object_unref(context);
  return Status::Ok();
}

void GtkDesktopShell::Emit(const std::string& event, const nlohmann::ordered_json& argument) {
  const std::string json = Dump(argument);
  if (state_.options.trace) state_.options.trace("Ereignis " + event + ": " + json);
  // Both parts are written as JSON, which serves as JavaScript literals: event "progress" with
  // argument 5 becomes emit("progress",5), and quotes in a text cannot end the literal early.
  Evaluate(&state_, "window.__brevantis&&window.__brevantis.emit(" + Dump(event) + "," + json + ")");
}

// The level as a third argument, which a page that knows only two ignores.
void GtkDesktopShell::EmitNotice(const std::string& text, const std::string& level) {
  const std::string json = Dump(nlohmann::ordered_json(text));
  if (state_.options.trace) state_.options.trace("Ereignis message (" + level + "): " + json);
  Evaluate(&state_, "window.__brevantis&&window.__brevantis.emit(\"message\"," + json + "," +
                        Dump(nlohmann::ordered_json(level)) + ")");
}

void GtkDesktopShell::Log(const std::string& text) {
  // Keeps log lines from several threads apart.
  std::lock_guard lock(state_.logMutex);
  std::fprintf(stderr, "INF | %s\n", text.c_str());
}

}  // namespace
}  // namespace brevantis::shell

// The entry point of the module. C linkage gives it a plain symbol name to look up, and the
// visibility attribute exports it even if the build hides symbols by default. The result goes out
// through the pointer, which must not be null.
extern "C" __attribute__((visibility("default"))) void brevantis_open_desktop_shell(
    brevantis::Result<std::shared_ptr<brevantis::shell::DesktopShell>>* answer) {
  using namespace brevantis;
  // Unlike gtk_init, this returns false when no display can be opened instead of ending the
  // program, so the caller receives an error it can handle.
  if (!gtk_init_check(nullptr, nullptr)) {
    *answer = Error::NotFound("Kein Bildschirm gefunden: das Fenster kann nicht geöffnet werden.");
    return;
  }
  *answer = std::shared_ptr<shell::DesktopShell>(std::make_shared<shell::GtkDesktopShell>());
}

// Stops the build if the signature drifts from the declared function type; a symbol looked up by
// its plain name carries no type to check at load time.
static_assert(std::is_same_v<decltype(&brevantis_open_desktop_shell), brevantis::shell::OpenDesktopShellFunction>);
