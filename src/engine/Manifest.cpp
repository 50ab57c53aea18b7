#include "Manifest.h"
