// quorvel: the desktop application. The least start-up that the shell
// needs: the back end's state over setup_app_state, the dispatcher on the
// worker pool, and the main window. --automation lets WebKitWebDriver drive
// the windows (tests only).
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands/commands.h"
#include "corvane/task_run.h"
#include "shell/gtk_shell.h"
#include "startup/startup.h"

namespace {

struct Application {
    quorvel::shell::ShellOptions options;
    std::shared_ptr<quorvel::shell::GtkShell> shell;
    std::unique_ptr<quorvel::WorkerPool> pool;
    std::shared_ptr<quorvel::ManagedState> managed;
    std::unique_ptr<quorvel::Dispatcher> dispatcher;
};

void activate(GtkApplication* gtk_app, gpointer data) {
    auto* a = static_cast<Application*>(data);
    if (a->shell) {
        (void)a->shell->open_window(quorvel::main_window_config());
        return;
    }
    using namespace quorvel;
    a->shell = std::make_shared<shell::GtkShell>(gtk_app, a->options);
    a->pool = std::make_unique<WorkerPool>(8);
    a->managed = std::make_shared<ManagedState>(
        setup_app_state(a->shell),
        [pool = a->pool.get()](std::function<void()> job) { pool->post(std::move(job)); });
    a->dispatcher =
        std::make_unique<Dispatcher>(CommandContext{a->shell, a->managed, Env::default_env()},
                                     commands::make_command_table(), *a->pool);
    a->shell->set_dispatcher(a->dispatcher.get());
    (void)a->shell->open_window(main_window_config());
}

}  // namespace

int main(int argc, char** argv) {
    Application a;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) a.options.automation = true;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr,
                     "quorvel: no display to open a window on. Set DISPLAY, or run it under "
                     "xvfb-run (for example: xvfb-run -a build/bin/quorvel).\n");
        return 1;
    }
    // Under automation every driver session is a process of its own.
    const auto flags =
        a.options.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
    GtkApplication* app = gtk_application_new("com.pellimore.quorvel", flags);
    g_signal_connect(app, "activate", G_CALLBACK(activate), &a);
    // GApplication would refuse options it does not know.
    char* plain_argv[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, plain_argv);
    if (a.dispatcher) a.shell->set_dispatcher(nullptr);
    if (a.pool) a.pool->join();
    quorvel::corvane::wait_for_task_runs();
    g_object_unref(app);
    return status;
}
