# Fails when a header or source of a library includes a header of a higher layer, or a public
# header (a file under an Include/ folder) includes an internal one (<Prefix/Internal/...>,
# never on users' include path), or a library of layers 0 to 3 puts a higher layer's Include
# folder on its include path, or a source or private header stands in a folder that has no
# layer. Run as: cmake -DROOT=<source tree> -P CheckLayers.cmake
# The layers, lowest first, by include prefix (DEVELOPER-NOTES.md):
#   0 Core, Geometry   FrameworkCore/Include
#   1 Data             Foundation/Include
#   2 Outside, Pixmill Outside/*/Include (layers over the system and outside libraries)
#   3 Platform         FrameworkPlatform/Include
#   4 ZR, UI, Algorithms, MapServices, Graphics, dx   Source/**/Include, FrameworkGui, FrameworkGraphics,
#     Isolines, FrameworkMapServices
# Inside layer 4 the shape stack has an order of its own (ranks 41 to 52 below). An include
# line's rank is that of the longest prefix listed that it starts with; prefixes not listed
# (the standard library, third-party headers) are not layers.
set(rank_Core 0)
set(rank_Geometry 0)
set(rank_Data 10)
set(rank_Outside 20)
set(rank_Pixmill 20)
set(rank_Platform 30)
set(rank_ZR 40)
set(rank_UI 40)
set(rank_Algorithms 40)
set(rank_MapServices 40)
set(rank_Graphics 40)
set(rank_dx 40)
set(rank_Tarsel 60)
set(rank_Arb 70)

# Layer 4, the shape stack, bottom first. Several libraries share ZR/Interfaces/ (the
# namespace ZR::Interfaces of the system's interfaces): those includes take the rank of the
# folder that provides the header (folder table below).
set(layer4_prefixes
    # 41: what the shape stack stands on (ZR.Data, ZR.Spatial and its clipping, projection, SQLite).
    "ZR/Data/=41" "ZR/Data/H5/=41" "ZR/Api/=41" "ZR/Spatial/=41" "ZR/Spatial/Clipping/=41" "ZR/Spatial/Projection/=41"
    # 42: the shape interfaces and style structures (ZR.Shape.Interfaces); LAS objects (ZR.Lidar)
    "ZR/Structures/=42" "ZR/Spatial/Lidar/=42"
    # 43: the GeoPackage blob codec (ZR.GeopackageBlob); the database connections (ZR.Database)
    "ZR/Spatial/Shape/Gpkg/=43" "ZR/Database/=43" "ZR/Api/Database/=43"
    # 44: the geometry core (ZR.Algorithm)
    "ZR/Spatial/Algorithm/=44"
    # 45: the shape model with its encodings and the table of back ends (ZR.Shape, ZR.Shape.Encodings)
    "ZR/Spatial/Shape/=45" "ZR/Api/Spatial/=45"
    # 46: spatial relations and filter matching (ZR.Relations); the file formats over the
    # model (ZR.Shapefile, ZR.GeoJson, ZR.WktText)
    "ZR/Spatial/Relations/=46" "ZR/Spatial/Shape/Backends/Shapefile/=46" "ZR/Spatial/Shape/Backends/GeoJson/=46"
    "ZR/Spatial/Shape/Backends/WktText/=46"
    # 47: ECQL (ZR.Ecql)
    "ZR/Spatial/Shape/Ecql/=47"
    # 48: the expression language (ZR.Expressions)
    "ZR/Data/ExpressionSolver/=48"
    # 49: restriction rules (ZR.Rules); the SQLite dialect (ZR.SqliteStatements)
    "ZR/Spatial/Rules/=49" "ZR/Data/SQLite/SqliteStatements.h=49" "ZR/Data/Sql/WhereSql.h=49"
    # 50: the GeoPackage back end (ZR.Geopackage)
    "ZR/Spatial/Shape/Backends/Geopackage/=50"
    # 51: layer operations (ZR.Shape.Intersection), service clients (ZR.Shape.Services); the
    # spatial share of the database layer (ZR.Database.Spatial), which reads GeoPackages
    "ZR/Database/Spatial/=51" "ZR/Database/Postgres/Spatial/=51" "ZR/Database/Odbc/Spatial/=51"
    "ZR/Database/Remote/Spatial/=51" "ZR/Database/Geopackage/=51" "ZR/Spatial/Shape/Intersection/=51" "ZR/Spatial/Shape/Services/=51" "ZR/Spatial/Raster/=51"
    # 52: the shape library and its exports (ZR.Spatial.Shape); the shape access sources of
    # Arborist (ZR.ShapeAccess), over the service clients and the database layer
    "ZR/Spatial/Shape/Exports.h=52" "ZR/Spatial/Shape/Services/ShapeAccess/=52"
    # 52: the database library and its exports (ZR.Spatial.Database); the raster library exports
    # (ZR.Spatial.Raster)
    "ZR/Spatial/Database/=52" "ZR/Spatial/Raster/Exports.h=52"
    # 52: grids on OpenCV (ZR.Extensions); LAS containers, grids and previews (ZR.LidarManager)
    "ZR/Extensions/=52" "ZR/Spatial/LidarManager/=52"
    # 53: the LiDAR library exports (ZR.Spatial.Lidar); the map services (ZR.Spatial.Maps)
    "ZR/Spatial/Lidar/Exports.h=53" "ZR/Spatial/Maps/=53"
    # 54: the indicator and questionnaire databases (ZR.Spatial.Zazezi)
    "ZR/Spatial/Zazezi/=54"
    # 54: the map rendering engine (ZR.Renderers), over the shape model, the map-service
    # fetchers and the raster layers
    "ZR/Renderers/=54"
    # 55: the shape drawing and its undo history (ZR.Drawing), over the map engine and the rules
    "ZR/Spatial/Drawing/=55"
    # 57: the property control of the MFC extension library (ZR.UI.Components.Mfc.Private)
    "ZR/UI/Components/Mfc/=57"
    # 56: Arborist's application controls (ZR.UI) and their statistics view
    "ZR/UI/=56" "ZR/Data/Statistics.h=56")

# Library folders all of whose headers and sources (not Tests/) are checked, with
# the rank of their own code. The longest folder that holds a file is its library.
set(layer4_folders
    "Source/Private/Data/Sql=41" "Source/Private/Data/Sqlite=41" "Source/Private/Data/Csv=41"
    "Source/Private/Data/Table=41" "Source/Private/Data/Core=41" "Source/Private/Data/ColorMaps=41"
    "Source/Private/Data/H5=41" "ZR.Spatial.Projection=41" "Source/Private/Spatial/Clipping=41"
    "Source/Private/Spatial/Base=41"
    # ZR.Data's exports over its core, data sources, task scheduler and spatio-temporal
    # databases.
    "Source/ZR/Data=41"
    "Source/Private/Spatial/ShapeInterfaces=42" "Source/Private/Spatial/Lidar=42"
    "Source/Private/Spatial/GeopackageBlob=43" "Source/Private/Database=43"
    "Source/Private/Database/Base=43"
    "Source/Private/Spatial/Algorithm=44"
    "Source/Private/Spatial/Shape=45"
    "Source/Private/Spatial/Relations=46" "Source/Private/Spatial/Shapefile=46" "Source/Private/Spatial/GeoJson=46"
    "Source/Private/Spatial/WktText=46"
    "Source/Private/Spatial/Ecql=47"
    "Source/Private/Spatial/Expressions=48"
    "Source/Private/Spatial/Rules=49" "Source/Private/Spatial/SqliteStatements=49"
    # The expression solver object of ZR.Data stands above the expression language; its
    # database exports, streams and object storage above the database layer and the
    # SQLite dialect.
    "Source/ZR/Data/Expressions=49" "Source/ZR/Data/Database=49"
    "Source/Private/Spatial/Geopackage=50" "Source/Private/Database/Base/Spatial=51"
    "Source/Private/Database/Postgres/Spatial=51" "Source/Private/Database/Odbc/Spatial=51"
    "Source/Private/Database/Remote/Spatial=51" "Source/Private/Database/Geopackage=51"
    "Source/Private/Spatial/Intersection=51" "Source/Private/Spatial/Services=51"
    "Source/Private/Spatial/Raster=51"
    "Source/ZR/Spatial/Shape=52" "Source/Private/ShapeAccess=52"
    "Source/ZR/Spatial/Database=52" "Source/ZR/Spatial/Raster=52"
    "Source/Private/Extensions=52" "Source/Private/Spatial/LidarManager=52"
    "Source/ZR/Spatial/Lidar=53" "Source/ZR/Spatial/Maps=53"
    "Source/ZR/Spatial/Zazezi=54"
    "Source/Private/Renderers=54"
    # The command-line extension host (ZR.CliRT) stands above every library whose
    # objects its resolvers make.
    "Source/ZR/CliRT=55"
    # The shape drawing, over the map engine.
    "Source/Private/Drawing=55"
    # Arborist's application controls, over the window system, the canvas and the filters.
    "Source/Private/UI=56"
    # The MFC extension library of the shape view and its property control.
    "ZR.UI.Components.Mfc.Private=57"
    # The cross-section view of ZR.UI, over the shape view of the MFC extension library.
    "ZR.UI.CrossSection=58")

# Below the shape stack and beside it: the stand-ins of layer 2 bottom first (21 to 27),
# and the framework modules and the extension runtime of layer 4 under the shape stack
# (36 to 40) and over its base (42), each library by its include prefix.
set(ranked_prefixes
    # 21: the per-thread context, the HTTP engine, LAS, ODBC, the credential store, images, GDI
    # and the Windows types
    "Outside/System/=21" "Outside/Http/=21" "Outside/Las/=21" "Outside/Odbc/=21" "Outside/Credentials/=21"
    "Pixmill/=21" "Outside/Gdi/=21" "Outside/WinDef.h=21"
    # 22 COM; 23 GDI+; 24 resources; 25 windows and controls
    # 22: the security support provider over GSS-API
    "Outside/Sspi/=22"
    # 23: directory services (ADSI over libldap), over COM
    "Outside/Adsi/=23"
    "Outside/Com/=22" "Outside/GdiPlus/=23" "Outside/Resources/=24" "Outside/User/=25"
    # 26: Direct3D 11, WGL, the shell's dialogs, the Ribbon, the application framework (MFC), the theme
    # library; 27: Direct2D and Direct3D 9 over Direct3D 11
    "Outside/Direct3D/=26" "Outside/Wgl/=26" "Outside/Shell/=26" "Outside/Ribbon/=26" "Outside/Mfc/=26"
    "Outside/UxTheme/=26"
    "Outside/Direct2D/=27" "Outside/Direct3D9/=27"
    # 36: graphics (ZR.Graphics), windows and controls (ZR.Gui), contour lines (Isolines)
    "Graphics/=36" "dx/=36" "UI/=36" "Algorithms/=36"
    # 37: the service clients (ZR.Services); 38: ZR.Core's interfaces and exports; 39: the
    # node engine (ZR.NodeEngine), which ZR.Core's runtime (40) carries
    "ZR/Services/=37" "ZR/Core/=38" "ZR/NodeEngine/=39"
    # 42: map-service fetchers and the tile cache (ZR.MapServices), over the projection
    # library; the workspace (ZR.Workspace), over SQLite
    "MapServices/=42" "ZR/Workspace/=42"
    # 60: Arborist's information-system client and domain modules (Tarsel.Shared), over
    # the framework
    "Tarsel/=60"
    # 70: the Arborist program (Arborist/), over its modules
    "Arb/=70")
set(ranked_folders
    "FrameworkCore=0" "Foundation=10" "Outside/System=21" "Outside/Http=21" "Outside/Las=21" "Outside/Odbc=21"
    "Outside/Credentials=21"
    "Outside/Sspi=22"
    "Outside/Adsi=23"
    "Outside/Pixmill=21" "Outside/Gdi=21" "Outside/Com=22" "Outside/GdiPlus=23" "Outside/Resources=24"
    "Outside/User=25" "Outside/Direct3D=26" "Outside/Wgl=26" "Outside/Shell=26" "Outside/Ribbon=26" "Outside/Mfc=26"
    "Outside/UxTheme=26"
    "Outside/Direct2D=27" "Outside/Direct3D9=27" "FrameworkPlatform=30"
    "FrameworkGraphics=36" "FrameworkGui=36" "Isolines=36" "Source/Private/Services=37" "Source/Private/CoreInterfaces=38"
    "Source/Private/NodeEngine=39" "Source/ZR/Core=40" "FrameworkMapServices=42" "Source/ZR/Workspace=42"
    # The interface registry's table names every interface of the suite.
    "Source/ZR/Core/Registry=55"
    "Tarsel.Shared=60"
    # Arborist's 3-D viewer, over the Direct3D layer.
    "Arborist/Components/Viewer3D=60"
    "Arborist=70"
    # Dalvo stands apart: it includes no library of the framework.
    "Dalvo=0"
    # Its point view draws through WGL on a window of the window system.
    "Dalvo/View=26"
    # Its main frame stands on the application framework and the shell.
    "Dalvo/Shell=26")

cmake_policy(SET CMP0009 NEW)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT not given")
endif()

# The rank of an include line (longest listed prefix), or "" when it is not a layer.
function(include_rank included out)
  set(best "")
  set(best_length 0)
  foreach(entry IN LISTS ranked_prefixes layer4_prefixes)
    string(REGEX MATCH "^(.*)=([0-9]+)$" ignored "${entry}")
    set(prefix "${CMAKE_MATCH_1}")
    set(rank "${CMAKE_MATCH_2}")
    string(LENGTH "${prefix}" length)
    string(SUBSTRING "${included}" 0 ${length} start)
    if(start STREQUAL prefix AND length GREATER best_length)
      set(best ${rank})
      set(best_length ${length})
    endif()
  endforeach()
  if(included MATCHES "^ZR/Interfaces/")
    # Shared prefix: the folder that provides the header tells the library.
    set(best "")
    foreach(entry IN LISTS ranked_folders layer4_folders)
      string(REGEX MATCH "^(.*)=([0-9]+)$" ignored "${entry}")
      set(rank "${CMAKE_MATCH_2}")
      if(EXISTS "${ROOT}/${CMAKE_MATCH_1}/Include/${included}")
        set(best ${rank})
      endif()
    endforeach()
    if(best STREQUAL "")
      set(best 40)
    endif()
  endif()
  if(best STREQUAL "")
    string(REGEX MATCH "^[^/]+" top "${included}")
    if(included MATCHES "/" AND DEFINED rank_${top})
      set(best ${rank_${top}})
    endif()
  endif()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The rank of a file's own library from its folder, "" when its folder is not listed.
function(folder_rank relative out)
  set(best "")
  set(best_length 0)
  foreach(entry IN LISTS ranked_folders layer4_folders)
    string(REGEX MATCH "^(.*)=([0-9]+)$" ignored "${entry}")
    set(folder "${CMAKE_MATCH_1}/")
    set(rank "${CMAKE_MATCH_2}")
    string(LENGTH "${folder}" length)
    string(SUBSTRING "${relative}" 0 ${length} start)
    if(start STREQUAL folder AND length GREATER best_length)
      set(best ${rank})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.cpp")

set(faults "")
set(checked 0)
foreach(file IN LISTS files)
  file(RELATIVE_PATH relative "${ROOT}" "${file}")
  # Test code and build trees are not layers.
  if(relative MATCHES "(^|/)(Tests|Testing|build|fuzz|bench|Tools)/")
    continue()
  endif()
  set(public FALSE)
  if(relative MATCHES "(^|/)Include/([^/]+)/")
    set(public TRUE)
  endif()
  folder_rank("${relative}" own)
  if(own STREQUAL "")
    # Outside the listed folders only public headers stand, checked by their own prefix; a
    # source or private header there would go unchecked.
    if(NOT public)
      list(APPEND faults "${relative}: its folder has no layer (name the library's folder in cmake/CheckLayers.cmake)")
      continue()
    endif()
    string(REGEX MATCH "(^|/)Include/(.+)$" ignored "${relative}")
    set(path "${CMAKE_MATCH_2}")
    string(REGEX MATCH "^[^/]+" top "${path}")
    if(NOT DEFINED rank_${top})
      list(APPEND faults "${relative}: include prefix '${top}' has no layer; add it to cmake/CheckLayers.cmake")
      continue()
    endif()
    include_rank("${path}" own)
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]" ignored "${line}")
    set(included "${CMAKE_MATCH_1}")
    # Internal headers are on the include path of their own library only.
    if(public AND included MATCHES "(^|/)Internal/")
      list(APPEND faults "${relative}: includes the internal header <${included}>")
      continue()
    endif()
    include_rank("${included}" rank)
    if(NOT rank STREQUAL "" AND rank GREATER own)
      list(APPEND faults "${relative}: includes <${included}> of a higher layer (${rank} above ${own})")
    endif()
  endforeach()
endforeach()

# A library's include path reaches no higher layer either: the include folders named by
# target_include_directories in the CMakeLists.txt of layers 0 to 3 (test, benchmark and
# probe targets excepted, as they sit above everything).
set(folder_ranks "FrameworkCore=0" "Foundation=10" "Outside=20" "FrameworkPlatform=30" "Source=40" "FrameworkGui=40"
                 "FrameworkGraphics=40" "FrameworkMapServices=40" "Isolines=40")
file(GLOB_RECURSE cmake_lists LIST_DIRECTORIES false "${ROOT}/CMakeLists.txt")
foreach(cmake_list IN LISTS cmake_lists)
  file(RELATIVE_PATH relative "${ROOT}" "${cmake_list}")
  if(relative MATCHES "(^|/)(Tests|Testing|build|fuzz|bench|Tools)/")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" top "${relative}")
  set(own "")
  foreach(entry IN LISTS folder_ranks)
    string(REGEX MATCH "^(.*)=([0-9]+)$" ignored "${entry}")
    if(top STREQUAL CMAKE_MATCH_1)
      set(own ${CMAKE_MATCH_2})
    endif()
  endforeach()
  if(own STREQUAL "" OR own GREATER_EQUAL 40)
    continue()
  endif()
  file(READ "${cmake_list}" text)
  string(REGEX MATCHALL "target_include_directories[ \t]*\\([^)]*\\)" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX MATCH "\\([ \t\r\n]*([^ \t\r\n)]+)" ignored "${call}")
    set(target "${CMAKE_MATCH_1}")
    if(target MATCHES "(Test|Bench|Fuzz|Probe)")
      continue()
    endif()
    string(REGEX MATCHALL "(FrameworkCore|Foundation|Outside|FrameworkPlatform|Source|FrameworkGui|FrameworkGraphics|FrameworkMapServices|Isolines)(/[^ \t\r\n)/]+)*/Include"
           reached "${call}")
    foreach(folder IN LISTS reached)
      string(REGEX MATCH "^[^/]+" reached_top "${folder}")
      foreach(entry IN LISTS folder_ranks)
        string(REGEX MATCH "^(.*)=([0-9]+)$" ignored "${entry}")
        if(reached_top STREQUAL CMAKE_MATCH_1 AND CMAKE_MATCH_2 GREATER own)
          list(APPEND faults "${relative}: ${target} has ${folder} of a higher layer on its include path (${CMAKE_MATCH_2} above ${own})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no header or source of a layer found under ${ROOT}")
endif()
if(faults)
  foreach(fault IN LISTS faults)
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} includes break the layer order")
endif()
message(STATUS "CheckLayers: ${checked} headers and sources keep the layer order")
