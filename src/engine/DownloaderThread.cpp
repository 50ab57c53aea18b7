#include "DownloaderThread.h"
