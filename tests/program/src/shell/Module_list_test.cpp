#include "program/src/shell/Module_list.h"

#include "program/src/services/Null_providers.h"

#include "program/src/shell/Frame_state.h"
#include "qor/core/Registry_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The first is what the service will list, the second the last name it accepted, the third the
// calls in the order they came.
std::vector<std::string> folders;
std::string chosen;
std::vector<std::string> journal;

struct Module_list_test_data : Null_module_service {
    // The caller's array has 32 places, so a test may list at most that many folders. The order is
    // handed on as given.
    void list_module_folders(qorString (&names)[32], int& count) override {
        journal.push_back("list");
        count = 0;
        for (const std::string& f : folders)
            names[count++] = f.c_str();
    }
    bool set_current_module(const char* name) override {
        // Stands for a name that is not a plain folder. A refusal leaves the earlier choice as it
        // was, which is how "../x" ends with "C".
        if (std::string(name).find('/') != std::string::npos) return false;
        chosen = name;
        return true;
    }
    void clear_game() override { journal.push_back("clear_game"); }
};

struct Module_list_test_missions : Null_mission_service {
    void create_mission() override { journal.push_back("create_mission"); }
    void destroy_mission() override { journal.push_back("destroy_mission"); }
};

// A context of its own whose module data and missions keep the journal.
struct Module_list_test_services {
    // Both services come before the context that is given them, so they are destroyed after it.
    Module_list_test_data data;
    Module_list_test_missions missions;
    Program_context context;
    Module_list_test_services() {
        context.set_module(data);
        context.set_mission(missions);
    }
};

class Module_list_start : public ::testing::Test {
  protected:
    void SetUp() override {
        folders.clear();
        chosen.clear();
        journal.clear();
        registry_settings.write_string(Module_list::last_module_value, "");
    }
};

} // namespace

// A remembered module wins even if the listing lacks it, as "Gone" shows. With no folders at all
// nothing is chosen, remembered or not.
TEST_F(Module_list_start, ChoosesTheLastModuleEvenUnlistedElseTheFirst) {
    const struct {
        std::vector<std::string> folders;
        const char* last; // the registry value
        const char* chosen;
    } cases[] = {
        {{"C", "B", "A"}, "", "C"},
        {{"C", "B", "A"}, "A", "A"},
        {{"C", "B", "A"}, "Gone", "Gone"},
        {{"C", "B", "A"}, "../x", "C"}, // not a folder name: the first one stays
        {{}, "A", ""},
    };
    for (const auto& c : cases) {
        folders = c.folders;
        chosen.clear();
        registry_settings.write_string(Module_list::last_module_value, c.last);
        Module_list_test_services services;
        Module_list list(services.context, false);
        EXPECT_EQ(chosen, c.chosen) << c.last;
        EXPECT_EQ(list.count, static_cast<int>(c.folders.size()));
        // The first name is the service's first, "C" and not "A": the list does not sort.
        if (list.count > 0) {
            EXPECT_EQ(list.names[0], c.folders[0].c_str());
        }
    }
}

TEST_F(Module_list_start, MakesItsPartOfTheStartInOrderAndUndoesItOnce) {
    folders = {"A"};
    // Both values are leftovers that the constructor has to clear: a typed character goes to -1
    // and a quit request to false.
    typed_character = 'x';
    game_quit_requested = true;
    {
        Module_list_test_services services;
        Module_list list(services.context, false);
        EXPECT_EQ(journal, (std::vector<std::string>{"list", "clear_game", "create_mission"}));
        EXPECT_EQ(typed_character, -1);
        EXPECT_FALSE(game_quit_requested);
        // The destructor runs as well when the block ends, so the mission must not be destroyed a
        // second time. The count after the block covers both.
        list.destroy();
        EXPECT_EQ(list.count, 0);
        EXPECT_TRUE(list.names[0].is_empty());
    }
    EXPECT_EQ(journal.back(), "destroy_mission");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "destroy_mission"), 1);
}

// The program's list starts in the folder of the running program file, so every relative path is the
// program's; a list told not to leaves the working folder where it is.
TEST_F(Module_list_start, EntersTheProgramsFolderOnlyWhenAsked) {
    const std::filesystem::path before = std::filesystem::current_path();
    // Both folders are resolved to their real paths, because current_path reports one without
    // symbolic links and the comparison would fail on a link.
    const std::filesystem::path program_folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::filesystem::path elsewhere =
        std::filesystem::canonical(std::filesystem::temp_directory_path());
    // If the two were the same folder, entering it or staying would look alike.
    ASSERT_NE(program_folder, elsewhere);
    for (const bool enter : {false, true}) {
        std::filesystem::current_path(elsewhere);
        Module_list_test_services services;
        Module_list list(services.context, enter);
        EXPECT_EQ(std::filesystem::current_path(), enter ? program_folder : elsewhere) << enter;
    }
    // The working folder belongs to the whole process, so later tests with relative paths depend
    // on getting it back.
    std::filesystem::current_path(before);
}
