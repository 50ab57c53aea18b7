#include "StateFile.h"
