// The cross-section view stands above the MFC library's shape view and below the program.
#include <Arb/Components/Component.h>
#include <ZR/UI/Components/Mfc/ShapeViewControl.h>
