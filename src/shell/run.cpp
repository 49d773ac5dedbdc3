/*
 * Brings the process up, runs the main loop and takes the back end down in order. run builds the
 * context and shares one Application, on its own stack, with the startup and activate callbacks,
 * which fill it while g_application_run is running. startup makes the shell and menu; the first
 * activate adds the pool, the managed state and the dispatcher, then opens the main window. After
 * the loop, the shell loses its dispatcher, the pool is joined and task runs are waited for before
 * the application object is released.
 */
#include "shell/run.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "corvane/corvane_app.h"
#include "corvane/task_run.h"
#include "menu/app_menu.h"
#include "platform/large_blocks.h"
#include "shell/app_context.h"
#include "shell/gtk_shell.h"
#include "shell/menu_bar.h"
#include "startup/startup.h"

namespace quorvel::shell {

namespace {

constexpr const char* kApplicationId = "com.pellimore.quorvel";
constexpr int kCannotRun = 101;

// Members are destroyed in reverse order, so the dispatcher goes before the managed state, the
// pool and the shell it was built with.
struct Application {
    AppContext context;
    ShellOptions options;
    std::shared_ptr<GtkShell> shell;
    std::unique_ptr<WorkerPool> pool;
    std::shared_ptr<ManagedState> managed;
    std::unique_ptr<Dispatcher> dispatcher;
};

// Once, before any window: the shell and its menu.
void startup(GtkApplication* gtk_app, gpointer data) {
    auto* a = static_cast<Application*>(data);
    a->shell = std::make_shared<GtkShell>(gtk_app, a->context, a->options);
    // The menu handlers live as long as the GtkApplication; a weak pointer keeps them from holding
    // the shell alive, and a choice made after it is gone does nothing.
    std::weak_ptr<GtkShell> weak = a->shell;
    install_menu_bar(
        gtk_app,
        [weak](std::string_view id) {
            if (auto s = weak.lock()) menu::handle_menu_event(s, id);
        },
        [weak](std::string_view action) {
            if (auto s = weak.lock()) s->perform_predefined(action);
        });
}

// The first activation builds the back end's state and opens the main
// window; every later one (another launch) brings a window to the front.
void activate(GtkApplication*, gpointer data) {
    auto* a = static_cast<Application*>(data);
    // The dispatcher doubles as the mark that the first activation has already happened.
    if (a->dispatcher) {
        a->shell->present();
        return;
    }
    a->pool = std::make_unique<WorkerPool>(8);
    // The job poster keeps a plain pointer to the pool, so the pool must outlive every post made
    // through it.
    a->managed = std::make_shared<ManagedState>(
        setup_app_state(a->shell),
        [pool = a->pool.get()](std::function<void()> job) { pool->post(std::move(job)); });
    a->dispatcher =
        std::make_unique<Dispatcher>(CommandContext{a->shell, a->managed, Env::default_env()},
                                     commands::make_command_table(), *a->pool);
    // Set before the window opens, so that the page's first commands already find a dispatcher.
    a->shell->set_dispatcher(a->dispatcher.get());
    (void)CorvaneApp(a->shell).open_window(main_window_config());
}

}  // namespace

int run(int argc, char** argv) {
    return_large_blocks_to_the_system();
    Application a;
    for (int i = 1; i < argc; ++i) {
        // Lets WebKitWebDriver drive the windows (the tests).
        if (std::strcmp(argv[i], "--automation") == 0) a.options.automation = true;
    }
    // Unlike gtk_init, this returns false without a display instead of ending the process, so the
    // message below can be printed.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr,
                     "quorvel: the application could not be run: there is no display to open a "
                     "window on. Set DISPLAY, or run it under xvfb-run (for example: xvfb-run -a "
                     "build/bin/quorvel).\n");
        return kCannotRun;
    }
    std::string error;
    auto context = build_context_on_thread(error);
    if (!context) {
        std::fprintf(stderr, "quorvel: %s\n", error.c_str());
        return kCannotRun;
    }
    a.context = *context;

    GtkApplication* app = gtk_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "startup", G_CALLBACK(startup), &a);
    g_signal_connect(app, "activate", G_CALLBACK(activate), &a);
    // GApplication would refuse options it does not know.
    char* plain_argv[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, plain_argv);
    // Shell and pool are still null in a second launch, which only activates the running instance
    // and gets neither signal itself.
    if (a.shell) a.shell->set_dispatcher(nullptr);
    if (a.pool) a.pool->join();
    corvane::wait_for_task_runs();
    g_object_unref(app);
    // Any nonzero status from the main loop is reported as kCannotRun, so a status of 1 leaves the
    // process as 101.
    if (status != 0) {
        std::fprintf(stderr, "quorvel: the application could not be run\n");
        return kCannotRun;
    }
    return 0;
}

}  // namespace quorvel::shell
