#pragma once
// How much the cameras of one file system are to free when it runs short: sized from what they
// all need until the next disk-space round, less the free space already there, and shared among
// the cameras being cut by the size of their databases, so each gives the same share of its
// history. No camera or disk is touched here.
#include <vector>

namespace upkeep {

// One camera on the file system as the sizing sees it, in bytes.
struct CutCamera {
    double databaseBytes = 0;  // its index and image files
    // The room its stores need besides the images its count limit drops: the images written
    // before a commit drops the oldest ones.
    double headroomBytes = 0;
    double growthBytes = 0;    // what its database is expected to grow by until the next round
    bool cut = false;          // cut now (else it only takes its part of the room)
    // One of its images, for a camera whose store failed for want of room (else 0): its cut
    // frees at least that much, or a camera that stores less in its headroom than one image
    // takes, with free space between the two, is cut by nothing and never stores again.
    double nextImageBytes = 0;
};

// What one camera's cut is to free, in bytes.
struct CutRoom {
    // So that stores go on until the next round: the cut frees at least this.
    double storeBytes = 0;
    // So that the file system is above its low-space limit at the next round: a periodic cut
    // frees this, but at most 5 % of the images a round (the round's cut). None when cutting all
    // the databases on the file system would not reach the limit (a file system smaller than
    // it): cutting for it would only take the history, a round at a time.
    double limitBytes = 0;
};

struct DriveNeed {
    double freeBytes = 0;
    // The free space the periodic round keeps (the low-space limit, or what the databases
    // together are over their total); 0 for a cut between rounds, which only keeps stores going.
    double keepFreeBytes = 0;
};

// Whether the disk has room, by one rule wherever it is asked: what a file system with freeBytes
// free lacks to take takesBytes more with keepFreeBytes still free (0: it has room). A cut frees
// what it lacks for what the databases take until the next round; a hold on a camera's limit ends
// once it lacks nothing for what the administrator's settings keep, with the low-space limit free,
// so that lifting a hold never leads straight to the next cut.
double RoomLacking(double freeBytes, double keepFreeBytes, double takesBytes);

// The room each camera of `cameras` is to free (0 for those not cut), in their order.
std::vector<CutRoom> SizeCuts(const DriveNeed& drive, const std::vector<CutCamera>& cameras);

}  // namespace upkeep
