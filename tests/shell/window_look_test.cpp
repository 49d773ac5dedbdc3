// The look the GTK shell gives a window, on a real display: the page's size
// and minimum go to the web view with the menu bar above it, a parent by
// label keeps the new window above it, and the title shows only when asked.
// Without a display (no xvfb-run) the tests are skipped.
#include "shell/window_look.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/menu_bar.h"

namespace quorvel::shell {
namespace {

class WindowLookTest : public ::testing::Test {
  protected:
    // One application for the suite: GIO registers an application id once
    // per process.
    static void SetUpTestSuite() {
        if (gtk_init_check(nullptr, nullptr) == FALSE) return;
        app_ =
            gtk_application_new("com.pellimore.quorvel.window-look-test", G_APPLICATION_NON_UNIQUE);
        if (!g_application_register(G_APPLICATION(app_), nullptr, nullptr)) return;
        install_menu_bar(
            app_, [](std::string_view) {}, [](std::string_view) {});
        registered_ = true;
    }
    void SetUp() override {
        if (app_ == nullptr) GTEST_SKIP() << "no display";
        ASSERT_TRUE(registered_);
    }
    void TearDown() override {
        for (GtkWidget* w : windows_) gtk_widget_destroy(w);
        settle();
    }

    // A window of the application as the shell builds it, with a stand-in
    // for the web view.
    GtkWindow* open(const WindowConfig& config, GtkWidget** view = nullptr) {
        GtkWidget* window = gtk_application_window_new(app_);
        GtkWidget* page = gtk_drawing_area_new();
        build_window_look(GTK_WINDOW(window), page, config);
        windows_.push_back(window);
        if (view != nullptr) *view = page;
        return GTK_WINDOW(window);
    }

    static void settle() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    static inline GtkApplication* app_ = nullptr;
    static inline bool registered_ = false;
    std::vector<GtkWidget*> windows_;
};

WindowConfig sized(std::string label, std::string title) {
    WindowConfig c = WindowConfig::new_(std::move(label));
    c.title = std::move(title);
    c.width = 550;
    c.height = 650;
    c.min_width = 470;
    c.min_height = 350;
    return c;
}

// The labels under a widget, internal children included.
void labels_in(GtkWidget* widget, std::vector<GtkWidget*>& found) {
    if (GTK_IS_LABEL(widget)) found.push_back(widget);
    if (!GTK_IS_CONTAINER(widget)) return;
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer out) {
            labels_in(child, *static_cast<std::vector<GtkWidget*>*>(out));
        },
        &found);
}

TEST_F(WindowLookTest, ThePageGetsTheSizeAndTheMinimumWithTheMenuBarAbove) {
    GtkWidget* view = nullptr;
    GtkWindow* window = open(sized("main", "Quorvel"), &view);
    gtk_widget_show(GTK_WIDGET(window));
    for (int i = 0; i < 200 && gtk_widget_get_allocated_height(view) <= 1; ++i) {
        settle();
        g_usleep(10'000);
    }
    EXPECT_EQ(gtk_widget_get_allocated_width(view), 550);
    EXPECT_EQ(gtk_widget_get_allocated_height(view), 650);
    // The window's content, without the frame's shadow around it: the menu
    // bar, then the page.
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
    int x = -1;
    int y = -1;
    ASSERT_TRUE(gtk_widget_translate_coordinates(view, content, 0, 0, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_GT(y, 0) << "the menu bar is above the page";
    GtkRequisition least{};
    gtk_widget_get_preferred_size(content, &least, nullptr);
    EXPECT_EQ(least.height, 350 + y);
    EXPECT_GE(least.width, 470);
}

TEST_F(WindowLookTest, AParentByLabelKeepsTheNewWindowAboveIt) {
    GtkWindow* main = open(sized("main", "Quorvel"));
    WindowConfig child = sized("editor", "Editor");
    child.parent = "main";
    EXPECT_EQ(gtk_window_get_transient_for(open(child)), main);
    WindowConfig orphan = sized("other", "Other");
    orphan.parent = "nowhere";
    EXPECT_EQ(gtk_window_get_transient_for(open(orphan)), nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(open(sized("free", "Free"))), nullptr);
}

TEST_F(WindowLookTest, TheTitleShowsOnlyWhenItIsToBeSeen) {
    for (bool visible : {true, false}) {
        WindowConfig c = sized(visible ? "shown" : "hidden", "A window title");
        c.title_visible = visible;
        GtkWindow* window = open(c);
        EXPECT_STREQ(gtk_window_get_title(window), "A window title");
        std::vector<GtkWidget*> labels;
        labels_in(GTK_WIDGET(window), labels);
        int shown = 0;
        for (GtkWidget* l : labels) {
            if (std::string(gtk_label_get_text(GTK_LABEL(l))) == "A window title" &&
                gtk_widget_get_visible(l)) {
                ++shown;
            }
        }
        EXPECT_EQ(shown, visible ? 1 : 0) << visible;
    }
}

}  // namespace
}  // namespace quorvel::shell
