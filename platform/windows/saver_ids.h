// The settings dialog's resource and control ids: included by saver.rc,
// whose resource compiler takes only #define, and by saver.h.
#pragma once

#define SNOWSCENE_SAVER_DIALOG 100
#define SNOWSCENE_SAVER_SOUND 101
#define SNOWSCENE_SAVER_FPS 102
#define SNOWSCENE_SAVER_PHOTO 103
#define SNOWSCENE_SAVER_BROWSE 104
#define SNOWSCENE_SAVER_VILLAGE 105
