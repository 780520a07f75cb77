#pragma once

// The attribute schema of the timemap layer: per cell its name, the newest and oldest
// acquisition date and one date column per raster product, titled by the product.

#include <Core/Ptr.h>
#include <Data/Schema.h>
#include <Tarsel/IModuleInstance.h>

namespace Tarsel::Products {

// Schema abec3587-8d66-4e3e-b5cc-edb83545c777, "name" its identifier column; a failing
// schema operation is raised with the foundation's text.
Data::Schema BuildTimemapSchema(const Core::Ptr<Tarsel::IModuleInstance>& instance);

} // namespace Tarsel::Products
