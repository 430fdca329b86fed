// Pan/tilt/zoom presets and patrol: the editing rules and their lines of the settings file.
#include <gtest/gtest.h>

#include "common/config/PtzPresets.h"

namespace vg::config {
namespace {

CPtzPresetList ThreePresets() {
    CPtzPresetList list("Empty slot");
    list.AddPreset(CPtzPreset("A", 1, 2, 3, false));
    list.AddPreset(CPtzPreset("B", 4, 5, 6, true));
    list.AddPreset(CPtzPreset("C", 7, 8, 9, false));
    list.patrol.positions = {"A", "B", "A", "C"};
    return list;
}

// Each failed edit returns false and leaves the list as it was, so the successful rename that
// follows still starts from names A, B and C.
TEST(ConfigPtzPresets, EditingKeepsNamesUniqueAndThePatrolInStep) {
    CPtzPresetList list = ThreePresets();
    EXPECT_FALSE(list.AddPreset(CPtzPreset("A", 0, 0, 0, false)));
    EXPECT_FALSE(list.RenamePreset("A", "B"));
    EXPECT_FALSE(list.RenamePreset("missing", "D"));
    // A rename that succeeds also rewrites every patrol entry naming the old preset, both copies
    // of A included.
    EXPECT_TRUE(list.RenamePreset("A", "D"));
    EXPECT_EQ(list.patrol.positions, (std::vector<std::string>{"D", "B", "D", "C"}));

    // Removal keeps the count at 3: slot 0 goes back to the constructor's empty-slot name with
    // pan, tilt and zoom 0, and every patrol entry for the removed preset is dropped, so the
    // patrol D, B, D, C becomes B, C.
    EXPECT_TRUE(list.RemovePreset(0));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(0).name, "Empty slot");
    EXPECT_EQ(std::tie(list.GetAt(0).pan, list.GetAt(0).tilt, list.GetAt(0).zoom), std::make_tuple(0, 0, 0));
    EXPECT_EQ(list.patrol.positions, (std::vector<std::string>{"B", "C"}));
    // Only indices 0 to GetCount()-1 are accepted, so -1 and 3 are refused.
    EXPECT_FALSE(list.RemovePreset(-1));
    EXPECT_FALSE(list.RemovePreset(3));

    EXPECT_FALSE(list.SwapPresets(0, 5));
    // The list is now Empty slot, B, C, and swapping slots 1 and 2 puts C at 1.
    EXPECT_TRUE(list.SwapPresets(1, 2));
    EXPECT_EQ(list.GetAt(1).name, "C");
}

TEST(ConfigPtzPresets, AnEventBelongsToOnePresetAndMovesOnRename) {
    CPtzPresetList list = ThreePresets();
    // One preset may hold several events, in the order they were assigned. An event already held
    // by B cannot be given to C, and an unknown preset is refused.
    EXPECT_TRUE(list.AssignEvent("B", "E"));
    EXPECT_TRUE(list.AssignEvent("B", "G"));
    EXPECT_FALSE(list.AssignEvent("C", "E"));
    EXPECT_FALSE(list.AssignEvent("missing", "H"));
    // E was first and G second, yet the expected order is G then F: the renamed event ends up last
    // instead of keeping its place.
    list.RenameEvent("E", "F");
    EXPECT_EQ(list.GetAt(1).events, (std::vector<std::string>{"G", "F"}));
    int index = -1;
    // The slot of the preset that holds the event comes back through the out-parameter, here 1 for
    // B.
    EXPECT_TRUE(list.FindPresetForEvent("F", index));
    EXPECT_EQ(index, 1);
    list.UnassignEvent("B", "G");
    EXPECT_EQ(list.GetAt(1).events, (std::vector<std::string>{"F"}));
}

TEST(ConfigPtzPresets, PatrolSwapsCheckTheirIndices) {
    CPtzPatrol patrol;
    // RemoveAt on an empty patrol does nothing, so positions stay empty.
    patrol.RemoveAt(0);
    EXPECT_TRUE(patrol.positions.empty());
    patrol.positions = {"A", "B"};
    // Both indices must lie in 0..size-1, so 5 and -1 fail and leave the patrol unchanged.
    EXPECT_FALSE(patrol.SwapPositions(0, 5));
    EXPECT_FALSE(patrol.SwapPositions(-1, 0));
    EXPECT_TRUE(patrol.SwapPositions(0, 1));
    EXPECT_EQ(patrol.positions, (std::vector<std::string>{"B", "A"}));
    // Swapping by name needs both names in the patrol, and X is not there.
    EXPECT_TRUE(patrol.SwapPositionsByName("A", "B"));
    EXPECT_FALSE(patrol.SwapPositionsByName("A", "X"));
}

TEST(ConfigPtzPresets, LinesReadBackForTheirCameraOnly) {
    CPtzPresetList list = ThreePresets();
    list.AssignEvent("A", "Door");
    list.option = 2;
    IniWriter w;
    // The section is named after the device. The second argument of WriteIni and ReadIni picks the
    // camera whose lines are written or read.
    w.Section("00408C000001");
    list.WriteIni(w, 2);
    ASSERT_TRUE(w.Ok());
    const ProfileFile file = ProfileFile::Parse(w.Content());

    CPtzPresetList back;
    back.ReadIni(file, "00408C000001", 2);
    ASSERT_EQ(back.GetCount(), 3);
    // The whole list compares equal after the round trip. The checks after it pin single fields:
    // the device-defined flag, a zoom, the event and the patrol.
    EXPECT_TRUE(back == list);
    EXPECT_TRUE(back.GetAt(1).deviceDefined);
    EXPECT_EQ(back.GetAt(2).zoom, 9);
    EXPECT_EQ(back.GetAt(0).events, (std::vector<std::string>{"Door"}));
    EXPECT_EQ(back.option, 2);
    EXPECT_EQ(back.patrol.positions, list.patrol.positions);

    CPtzPresetList other;
    // Reading camera 1 from the same section finds none of camera 2's lines, so the count and the
    // option stay at their zero defaults.
    other.ReadIni(file, "00408C000001", 1);
    EXPECT_EQ(other.GetCount(), 0);
    EXPECT_EQ(other.option, 0);
}

TEST(ConfigPtzPresets, MissingKeysTakeTheReadersDefaultsAndOptionsAreCaseSensitive) {
    // The only key is an option value in lowercase, which is not taken as an option, so option
    // stays 0. Every patrol key is missing, so each takes the reader's default.
    const ProfileFile file = ProfileFile::Parse("[S]\r\nPTZOption1 = \"patrol\"\r\n");
    CPtzPresetList steward;
    steward.ReadIni(file, "S", 1, PtzReadDefaults::Steward());
    EXPECT_EQ(steward.option, 0);
    const CPtzPatrol& s = steward.patrol;
    EXPECT_EQ(std::tie(s.TimeVal, s.MotionDisableVal, s.MotionOption, s.MotionFirstVal, s.MotionLastVal),
              std::make_tuple(5, 3, 1, 5, 5));
    CPtzPresetList recorder;
    // The recorder's defaults give the same five patrol values as the Steward() defaults.
    recorder.ReadIni(file, "S", 1, PtzReadDefaults::Recorder());
    const CPtzPatrol& r = recorder.patrol;
    EXPECT_EQ(std::tie(r.TimeVal, r.MotionDisableVal, r.MotionOption, r.MotionFirstVal, r.MotionLastVal),
              std::make_tuple(5, 3, 1, 5, 5));
}

}  // namespace
}  // namespace vg::config
