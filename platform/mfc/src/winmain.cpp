// The entry of a class-library program (linked with -municode): everything starts in AfxWinMain.
#include "mfc/app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine, int cmdShow) {
    return AfxWinMain(instance, previous, cmdLine, cmdShow);
}
