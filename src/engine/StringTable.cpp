#include "StringTable.h"
