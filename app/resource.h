// Resource and control ids of the main dialog.
#pragma once

#define IDD_MAIN 101
#define IDI_SOUNDGLASS 1
#define IDC_SAMPLE 1000
#define IDC_STOP 1001
#define IDC_LEVEL_LEFT 1004
#define IDC_LEVEL_RIGHT 1005
#define IDC_REFRESH 1007
#define IDC_BAND_LEFT 2001
#define IDC_BAND_RIGHT 3001
#define IDC_BAND_BOTH 4001
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
