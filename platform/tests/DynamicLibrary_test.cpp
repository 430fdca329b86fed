/*
 * Loads test modules from the folder named by VG_PLATFORM_TEST_MODULES and binds their exports
 * through DynamicLibrary::Function. The tests check moves and closing, load errors, program and
 * module folders with the process-wide folder override, and bare-name lookup. They also check that
 * named events created in the test process reach a loaded module, and that LanguageLibrary finds
 * texts by id and has a current library per module. OverrideGuard clears the override on leaving
 * scope, so an ASSERT that returns early does not change the folders seen by later tests.
 */
#include "platform/DynamicLibrary.h"

#include <climits>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Event.h"
#include "platform/LanguageLibrary.h"

namespace {

const std::string kModules = VG_PLATFORM_TEST_MODULES;  // ends in "/"
const std::string kTestModule = kModules + "TestModule.dll";
const std::string kTestLanguage = kModules + "TestLanguage.dll";

std::string ExeFolder() {
    char buf[PATH_MAX];
    // readlink does not add a terminating zero, so only n bytes are used. On failure exe is empty,
    // rfind gives npos, and npos + 1 wraps to 0, so the result is "". Example: "/a/b/test" gives
    // "/a/b/".
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/') + 1);
}

// The export fills buf up to the size it is given. A missing export yields a marker text, so a
// failed EXPECT_EQ shows which name was absent.
std::string CallForText(const vg::DynamicLibrary& lib, const char* name) {
    auto fn = lib.Function<void (*)(char*, int)>(name);
    if (fn == nullptr) return "<missing " + std::string(name) + ">";
    char buf[PATH_MAX];
    fn(buf, sizeof buf);
    return buf;
}

struct OverrideGuard {
    ~OverrideGuard() { vg::SetProgramFolderOverride(""); }
};

}  // namespace

TEST(DynamicLibrary, LoadsBindsAndCloses) {
    vg::DynamicLibrary lib;
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(lib.Symbol("TestModuleAnswer"), nullptr);
    std::string error;
    ASSERT_TRUE(lib.Load(kTestModule, &error)) << error;
    EXPECT_TRUE(lib.IsLoaded());
    EXPECT_EQ(lib.Path(), kTestModule);
    auto answer = lib.Function<int (*)()>("TestModuleAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib.Symbol("NoSuchExport"), nullptr);
    EXPECT_EQ(lib.Symbol("_ZN2vg13ProgramFolderEv"), nullptr);  // hidden visibility: internals stay inside

    // After the move only the new object owns the library; the source reports unloaded.
    vg::DynamicLibrary moved(std::move(lib));
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());
    EXPECT_EQ(moved.Function<int (*)()>("TestModuleAnswer")(), 42);
    moved.Close();
    EXPECT_FALSE(moved.IsLoaded());
    EXPECT_TRUE(moved.Path().empty());
}

TEST(DynamicLibrary, LoadFailuresReportWhy) {
    vg::DynamicLibrary lib;
    std::string error;
    EXPECT_FALSE(lib.Load(kModules + "Missing.dll", &error));
    EXPECT_NE(error.find("Missing.dll"), std::string::npos) << error;
    EXPECT_FALSE(lib.IsLoaded());
    error.clear();
    // A header is an existing file that is not a library; only a non-empty error is required.
    EXPECT_FALSE(lib.Load(std::string(VIGIL_SOURCE_DIR) + "/platform/Event.h", &error));  // not a library
    EXPECT_FALSE(error.empty());
}

TEST(DynamicLibrary, ProgramAndModuleFolders) {
    OverrideGuard guard;
    const std::string exeFolder = ExeFolder();
    EXPECT_EQ(vg::ProgramFolder(), exeFolder);
    // An address inside the test executable resolves to the executable's own folder.
    EXPECT_EQ(vg::ModuleFolder(reinterpret_cast<const void*>(&ExeFolder)), exeFolder);

    vg::DynamicLibrary lib;
    ASSERT_TRUE(lib.Load(kTestModule));
    // The module reports its own folder, while the program folder it sees is still the test
    // executable's.
    EXPECT_EQ(CallForText(lib, "TestModuleFolder"), kModules);
    EXPECT_EQ(CallForText(lib, "TestModuleProgramFolder"), exeFolder);

    // The override holds for the whole process, the loaded library included.
    vg::SetProgramFolderOverride("/opt/vigilor");
    // The override is returned with a trailing slash added.
    EXPECT_EQ(vg::ProgramFolder(), "/opt/vigilor/");
    EXPECT_EQ(CallForText(lib, "TestModuleProgramFolder"), "/opt/vigilor/");
    vg::SetProgramFolderOverride("");
    EXPECT_EQ(vg::ProgramFolder(), exeFolder);
}

TEST(DynamicLibrary, BareNamesLoadFromTheProgramFolderOnly) {
    OverrideGuard guard;
    vg::DynamicLibrary lib;
    // A bare name is looked up only in ProgramFolder, which is the test executable's folder until
    // the override is set.
    EXPECT_FALSE(lib.Load("TestModule.dll"));  // not in the test program's own folder
    vg::SetProgramFolderOverride(kModules);
    std::string error;
    ASSERT_TRUE(lib.Load("TestModule.dll", &error)) << error;
    EXPECT_EQ(lib.Path(), kTestModule);
    // A system library name fails because it is not in the overridden program folder.
    EXPECT_FALSE(lib.Load("libc.so.6"));  // the system search path is not used for bare names
}

TEST(DynamicLibrary, LoadedLibrariesShareTheProcessNamedEvents) {
    vg::DynamicLibrary lib;
    ASSERT_TRUE(lib.Load(kTestModule));
    auto setEvent = lib.Function<int (*)(const char*)>("TestModuleSetEvent");
    ASSERT_NE(setEvent, nullptr);
    // The event does not exist yet, so the module returns 0. Once the test process creates it, the
    // module's call sets the same event and Wait(0) sees it signaled.
    EXPECT_EQ(setEvent("StopAviCreation"), 0);  // nobody created it
    auto stop = vg::NamedEvents::Create("StopAviCreation", false, false);
    EXPECT_EQ(setEvent("StopAviCreation"), 1);
    EXPECT_EQ(stop->Wait(0), vg::WaitResult::Signaled);
}

TEST(LanguageLibrary, TextsByIdAndThePerModuleCurrentLibrary) {
    vg::LanguageLibrary language;
    EXPECT_FALSE(language.IsLoaded());
    // An unloaded library gives the empty string for any id.
    EXPECT_EQ(language.String(148), "");
    std::string error;
    ASSERT_TRUE(language.Load(kTestLanguage, &error)) << error;
    EXPECT_EQ(language.String(148), "The program is already running.");
    EXPECT_EQ(language.String(200), "");
    EXPECT_EQ(language.String(9999), "");  // unknown id

    // LoadResString goes through the current library, and none is set yet.
    EXPECT_EQ(vg::LoadResString(148), "");  // no current library yet
    vg::LanguageLibrary::SetCurrent(&language);
    EXPECT_EQ(vg::LanguageLibrary::Current(), &language);
    EXPECT_EQ(vg::LoadResString(147), "Cannot create the start-up guard.");

    // A loaded library keeps its own current resource library.
    vg::DynamicLibrary module;
    ASSERT_TRUE(module.Load(kTestModule));
    // The module has its own current library, which stays unset even though the test process set
    // one.
    EXPECT_EQ(module.Function<int (*)()>("TestModuleHasLanguage")(), 0);

    vg::LanguageLibrary::SetCurrent(nullptr);
    EXPECT_EQ(vg::LoadResString(147), "");
}

TEST(LanguageLibrary, ALibraryWithoutTheLookupIsRefused) {
    vg::LanguageLibrary language;
    std::string error;
    // The test module lacks the lookup export, and the error names it.
    EXPECT_FALSE(language.Load(kTestModule, &error));
    EXPECT_NE(error.find("VgResourceString"), std::string::npos) << error;
    EXPECT_FALSE(language.IsLoaded());
    EXPECT_FALSE(language.Load(kModules + "Missing.dll", &error));
}
