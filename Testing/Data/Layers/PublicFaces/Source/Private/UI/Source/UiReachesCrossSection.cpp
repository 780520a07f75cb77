#include <Graphics/CrossSectionView.h>
