// Open editors kept by the application state.
#include <gtest/gtest.h>

#include "corvane/app_state.h"
#include "support/testing.h"

namespace quorvel {
namespace {

// Opens editor sessions by id and closes them again, watching the state's editors map. An id
// already in the map returns its session; otherwise the type picks the database, which is
// tasks.sqlite in the data folder for "tasks" and an in-memory one, with an empty path, for the
// other types tried.
TEST(AppStateEditors, OpenOncePerIdOnTheRightDatabase) {
    testing::TempDir dir;
    AppState state = AppState{}.set_db_path(dir.path().string());
    auto play = state.editor_connect("play", "e1");
    ASSERT_TRUE(play);
    EXPECT_EQ((*play)->path, "");
    (*play)->sql_query = "select 1";
    // The same id gives the same session, whatever type is named now.
    auto again = state.editor_connect("tasks", "e1");
    ASSERT_TRUE(again);
    // Equal handles, and the edited text seen through the second, show one shared session and not
    // a copy.
    EXPECT_EQ(*again, *play);
    EXPECT_EQ((*again)->sql_query, "select 1");

    auto tasks = state.editor_connect("tasks", "e2");
    ASSERT_TRUE(tasks);
    EXPECT_EQ((*tasks)->path, dir.file("tasks.sqlite"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tasks.sqlite"));
    // "Tasks" is not "tasks": an in-memory workspace.
    EXPECT_EQ((*state.editor_connect("Tasks", "e3"))->path, "");
    // e1, e2 and e3: the second call for e1 added nothing.
    EXPECT_EQ(state.editors.size(), 3u);

    state.editor_close("e1");
    state.editor_close("unknown");
    EXPECT_EQ(state.editors.count("e1"), 0u);
    EXPECT_EQ(state.editors.size(), 2u);
}

TEST(AppStateEditors, TasksEditorWithoutDataFolderFails) {
    AppState state;  // no data folder
    auto tasks = state.editor_connect("tasks", "e1");
    ASSERT_FALSE(tasks);
    EXPECT_EQ(tasks.error().kind(), AppError::Kind::Message);
    EXPECT_TRUE(state.editors.empty());
    // An empty folder joined with the file name would give this path at the file system's root, so
    // the missing folder has to be caught before any path is built.
    EXPECT_FALSE(std::filesystem::exists("/tasks.sqlite"));
    EXPECT_TRUE(state.editor_connect("play", "e2"));
}

TEST(AppStateEditors, AnUnopenableWorkspaceIsUnspecified) {
    testing::TempDir dir;
    // SQLite cannot open a directory as a database, which makes the open fail whatever rights the
    // test runs with.
    std::filesystem::create_directory(dir.path() / "tasks.sqlite");
    AppState state = AppState{}.set_db_path(dir.path().string());
    auto r = state.editor_connect("tasks", "e1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AppError::unspecified());
    // The failed open leaves no entry under e1.
    EXPECT_TRUE(state.editors.empty());
}

}  // namespace
}  // namespace quorvel
