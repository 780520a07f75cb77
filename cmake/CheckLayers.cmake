# Fails when a header or source of a library includes a header of a higher layer (ranked by
# the library folder the included file lives in, by its prefix when it lies outside the tree),
# or a header of another library that is not under that library's Include/ folder, or a public
# header (a file under an Include/ folder) includes an internal one (<Prefix/Internal/...>,
# never on users' include path), or a source or private header stands in a folder that has no
# layer, or a library folder with a build file of its own lies inside another library's folder
# without a row of its own (each such library is apart from the one around it). In the build
# files it fails when a library puts a higher layer's folder, or another
# library's private folder, on its include path, or a folder other than an Include/ folder on
# its users' (PUBLIC or INTERFACE) path, or when a target links a *.Internal or *.Private
# target, which are for tests; a folder on an include path may stand behind folder variables
# (set from the build file's folder or the tree's top, handed down to the build files below,
# alone or in lists). Run as: cmake -DROOT=<source tree> -P CheckLayers.cmake
# The layers, lowest first, by include prefix (DEVELOPER-NOTES.md):
#   0 Core, Geometry   FrameworkCore/Include
#   1 Data             Foundation/Include
#   2 Outside, Pixmill Outside/*/Include (layers over the system and outside libraries)
#   3 Platform         FrameworkPlatform/Include
#   4 ZR, UI, Algorithms, MapServices, Graphics, dx   Source/**/Include, FrameworkGui, FrameworkGraphics,
#     Isolines, FrameworkMapServices
# Inside layer 4 the shape stack has an order of its own (ranks 41 to 52 below). An include
# line that lands on a file of the tree takes the rank of that file's library folder (the
# folder tables below); one that lands outside it, the rank of the longest prefix listed that
# it starts with; prefixes not listed (the standard library, third-party headers) are not layers.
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
    # 56: Arborist's application controls and their filter dialogs (ZR.UI)
    "ZR/UI/=56"
    # 58: the cross-section view (ZR.UI.CrossSection)
    "ZR/UI/Components/Graphics/=58")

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
    # The cross-section view (ZR.UI.CrossSection), over the shape view of the MFC extension library.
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
    "FrameworkCore=0" "Foundation=10"
    # The foundation's XML reader, a library of its own beside the foundation's core.
    "Foundation/Xml=10"
    "Outside/System=21" "Outside/Http=21" "Outside/Las=21" "Outside/Odbc=21"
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
    # The program and its libraries: components, LiDAR management, growth simulation, planning
    # controls, main window.
    "Arborist=70" "Arborist/Components=70" "Arborist/Components/LidarManagement=70"
    "Arborist/Components/GrowthSimulation=70" "Arborist/Controls/PlanningControls=70" "Arborist/MainWindow=70"
    # Dalvo stands apart: it includes no library of the framework.
    "Dalvo=0"
    # Its point view draws through WGL on a window of the window system.
    "Dalvo/View=26"
    # Its main frame stands on the application framework and the shell.
    "Dalvo/Shell=26")

# Top-level folders by the layer of their libraries, for a folder that the tables above do
# not name (a CMakeLists.txt of a new stand-in, say).
set(top_folder_ranks "FrameworkCore=0" "Foundation=10" "Outside=20" "FrameworkPlatform=30" "Source=40" "FrameworkGui=36"
                     "FrameworkGraphics=36" "FrameworkMapServices=42" "Isolines=36")

cmake_policy(SET CMP0009 NEW)
cmake_policy(SET CMP0057 NEW)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT not given")
endif()

# Programs whose folders are ranked apart only to keep their parts in order: each part sees
# the others' headers (the rest of the tree still only through Include folders).
set(programs "Dalvo")

# Test code and build trees are not layers.
set(not_layers "(^|/)(Tests|Testing|build|fuzz|bench|Tools)/")
# Targets of tests, benchmarks and probes sit above everything.
set(test_targets "(Test|Bench|Fuzz|Probe)")

# The rank of an include line (longest listed prefix), or "" when it is not a layer.
function(include_rank included out)
  if(DEFINED "prefix_rank_${included}")
    set(${out} "${prefix_rank_${included}}" PARENT_SCOPE)
    return()
  endif()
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
  if(best STREQUAL "")
    string(REGEX MATCH "^[^/]+" top "${included}")
    if(included MATCHES "/" AND DEFINED rank_${top})
      set(best ${rank_${top}})
    endif()
  endif()
  set("prefix_rank_${included}" "${best}" PARENT_SCOPE)
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The library folder of a file (the longest listed folder that holds it) and its rank, both
# "" when no listed folder holds it.
function(library_of relative out_folder out_rank)
  set(best "")
  set(best_folder "")
  set(best_length 0)
  foreach(entry IN LISTS ranked_folders layer4_folders)
    string(REGEX MATCH "^(.*)=([0-9]+)$" ignored "${entry}")
    set(folder "${CMAKE_MATCH_1}")
    set(rank "${CMAKE_MATCH_2}")
    string(LENGTH "${folder}/" length)
    string(SUBSTRING "${relative}" 0 ${length} start)
    if(start STREQUAL "${folder}/" AND length GREATER best_length)
      set(best ${rank})
      set(best_folder "${folder}")
      set(best_length ${length})
    endif()
  endforeach()
  set(${out_folder} "${best_folder}" PARENT_SCOPE)
  set(${out_rank} "${best}" PARENT_SCOPE)
endfunction()

# The rank of a folder named on an include path: its library's, else its top-level folder's.
function(path_rank relative out)
  library_of("${relative}/" folder rank)
  if(rank STREQUAL "")
    string(REGEX MATCH "^[^/]+" top "${relative}")
    foreach(entry IN LISTS top_folder_ranks)
      string(REGEX MATCH "^(.*)=([0-9]+)$" ignored "${entry}")
      if(top STREQUAL CMAKE_MATCH_1)
        set(rank ${CMAKE_MATCH_2})
      endif()
    endforeach()
  endif()
  set(${out} "${rank}" PARENT_SCOPE)
endfunction()

# The deepest library folder of a build file's own that holds a file and lies below the
# library folder `enclosing`; "" when none does.
function(nested_library relative enclosing out)
  set(found "")
  foreach(target_folder IN LISTS target_folders)
    if(relative MATCHES "^${target_folder}/" AND target_folder MATCHES "^${enclosing}/")
      string(LENGTH "${target_folder}" length)
      string(LENGTH "${found}" found_length)
      if(length GREATER found_length)
        set(found "${target_folder}")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The folder of the nearest CMakeLists.txt above a file (not the tree's own), "" when none:
# the libraries one build file composes see each other's private headers.
function(build_folder relative out)
  set(folder "${relative}")
  set(found "")
  while(folder MATCHES "/")
    string(REGEX REPLACE "/[^/]*$" "" folder "${folder}")
    if(DEFINED "build_folder_of_${folder}")
      set(found "${build_folder_of_${folder}}")
      break()
    endif()
    if(EXISTS "${ROOT}/${folder}/CMakeLists.txt")
      set(found "${folder}")
      break()
    endif()
  endwhile()
  set("build_folder_of_${folder}" "${found}" PARENT_SCOPE)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(faults "")

# The build files. A library's include path reaches no higher layer, at any rank; it hands
# its users only Include folders (a folder of sources goes on its own PRIVATE path, or on
# the INTERFACE of a .Internal target that its tests link); and it names no other library's
# private folder. A target links no .Internal or .Private target, which are for tests,
# except a library its own (Pixmill.Internal for Pixmill). Test, benchmark and probe
# targets are exempt, as they sit above everything.
file(GLOB_RECURSE cmake_lists LIST_DIRECTORIES false "${ROOT}/CMakeLists.txt")
set(test_only_targets "")
set(build_lists "")
set(target_folders "")
foreach(cmake_list IN LISTS cmake_lists)
  file(RELATIVE_PATH relative "${ROOT}" "${cmake_list}")
  if(relative MATCHES "(^|/)build/")
    continue()
  endif()
  file(READ "${cmake_list}" text)
  # The targets for tests: declared with add_library and named *.Internal or *.Private (the
  # MFC extension library, zr_shared_library(ZR.UI.Components.Mfc.Private), is a deliverable).
  string(REGEX MATCHALL "add_library\\([ \t\r\n]*[A-Za-z0-9_.]+\\.(Internal|Private)[ \t\r\n)]" declared "${text}")
  foreach(declaration IN LISTS declared)
    string(REGEX MATCH "\\([ \t\r\n]*([A-Za-z0-9_.]+)" ignored "${declaration}")
    list(APPEND test_only_targets "${CMAKE_MATCH_1}")
  endforeach()
  if(NOT relative MATCHES "${not_layers}")
    list(APPEND build_lists "${relative}")
    # The folder of a build file that declares a library is that library's own folder.
    string(REGEX MATCHALL "(add_library|zr_shared_library)\\([ \t\r\n]*[A-Za-z0-9_.]+[ \t\r\n)]" libraries "${text}")
    get_filename_component(list_folder "${relative}" DIRECTORY)
    if(libraries AND NOT list_folder STREQUAL "")
      list(APPEND target_folders "${list_folder}")
      string(REGEX REPLACE "(add_library|zr_shared_library)\\([ \t\r\n]*([A-Za-z0-9_.]+)[ \t\r\n)]" "\\2"
                           "target_names_${list_folder}" "${libraries}")
    endif()
  endif()
endforeach()

# A library folder inside another library's folder (a build file of its own below it) is a
# library of its own: it needs a row of its own in the tables above, or it would take the
# enclosing library's rank and the two would see each other's private headers.
foreach(target_folder IN LISTS target_folders)
  library_of("${target_folder}/" enclosing enclosing_rank)
  if(NOT enclosing STREQUAL "" AND NOT enclosing STREQUAL target_folder)
    list(JOIN "target_names_${target_folder}" ", " names)
    list(APPEND faults "${target_folder}/CMakeLists.txt: the folder of ${names} lies inside the library folder \
${enclosing} and has no layer of its own (name it in cmake/CheckLayers.cmake)")
  endif()
endforeach()

# The tree's folders a word of a build file in list_folder names, as absolute paths: a path
# from ${CMAKE_CURRENT_SOURCE_DIR} (or ${CMAKE_CURRENT_LIST_DIR}), from the tree's top
# (${PROJECT_SOURCE_DIR}, ${CMAKE_SOURCE_DIR}), or a folder variable (folder_variables,
# folder_of_<name>) alone or followed by a path; "" for any other word (a generator expression,
# the build tree, a variable of another kind, a relative path).
function(folders_of_word word out)
  set(folders "")
  string(REGEX MATCH "^\\$\\{([A-Za-z0-9_]+)\\}(.*)$" ignored "${word}")
  set(variable "${CMAKE_MATCH_1}")
  set(rest "${CMAKE_MATCH_2}")
  if(variable MATCHES "^(CMAKE_CURRENT_SOURCE_DIR|CMAKE_CURRENT_LIST_DIR)$")
    set(folders "${ROOT}/${list_folder}${rest}")
  elseif(variable MATCHES "^(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)$")
    set(folders "${ROOT}${rest}")
  elseif(NOT variable STREQUAL "" AND variable IN_LIST folder_variables)
    list(LENGTH folder_of_${variable} count)
    if(rest STREQUAL "")
      foreach(folder IN LISTS folder_of_${variable})
        list(APPEND folders "${ROOT}/${folder}")
      endforeach()
    elseif(count EQUAL 1)
      set(folders "${ROOT}/${folder_of_${variable}}${rest}")
    endif()
  endif()
  if(folders MATCHES "[$<>]")
    set(folders "")
  endif()
  set(${out} "${folders}" PARENT_SCOPE)
endfunction()

# The build files, those nearer the top first: a folder variable set in one holds in the
# build files below its folder (add_subdirectory hands its variables down), unless set again.
set(by_depth "")
foreach(relative IN LISTS build_lists)
  string(REGEX REPLACE "[^/]" "" slashes "${relative}")
  string(LENGTH "${slashes}" depth)
  math(EXPR depth "1000 + ${depth}")
  list(APPEND by_depth "${depth}|${relative}")
endforeach()
list(SORT by_depth)
set(include_roots "")
foreach(entry IN LISTS by_depth)
  string(REGEX REPLACE "^[0-9]+[|]" "" relative "${entry}")
  get_filename_component(list_folder "${relative}" DIRECTORY)
  library_of("${relative}" own_folder own)
  if(own STREQUAL "")
    path_rank("${list_folder}" own)
  endif()
  file(READ "${ROOT}/${relative}" text)
  # The folder variables of the nearest build file above this one.
  set(folder_variables "")
  set(above "${list_folder}")
  while(NOT above STREQUAL "")
    if(above MATCHES "/")
      string(REGEX REPLACE "/[^/]*$" "" above "${above}")
    else()
      set(above "")
    endif()
    if(DEFINED "folder_variables_in_${above}")
      set(folder_variables "${folder_variables_in_${above}}")
      foreach(variable IN LISTS folder_variables)
        set(folder_of_${variable} "${folder_of_${variable}_in_${above}}")
      endforeach()
      break()
    endif()
  endwhile()
  # Folders named by set(<name> <folder>...), each value a folder of the tree (folders_of_word),
  # quoted or not.
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_])set\\([ \t\r\n]*[A-Za-z0-9_]+[ \t\r\n]+[^)]*\\)" folder_sets "${text}")
  foreach(folder_set IN LISTS folder_sets)
    string(REGEX MATCHALL "[^ \t\r\n()\"]+" words "${folder_set}")
    list(LENGTH words count)
    if(count LESS 3)
      continue()
    endif()
    list(GET words 1 name)
    list(SUBLIST words 2 -1 values)
    set(resolved "")
    set(all_folders TRUE)
    foreach(value IN LISTS values)
      folders_of_word("${value}" folders)
      if(folders STREQUAL "")
        set(all_folders FALSE)
        break()
      endif()
      foreach(folder IN LISTS folders)
        get_filename_component(folder "${folder}" ABSOLUTE)
        file(RELATIVE_PATH folder "${ROOT}" "${folder}")
        list(APPEND resolved "${folder}")
      endforeach()
    endforeach()
    if(all_folders)
      set(folder_of_${name} "${resolved}")
      list(APPEND folder_variables "${name}")
    elseif(name IN_LIST folder_variables)
      list(REMOVE_ITEM folder_variables "${name}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folder_variables)
  set("folder_variables_in_${list_folder}" "${folder_variables}")
  foreach(variable IN LISTS folder_variables)
    set("folder_of_${variable}_in_${list_folder}" "${folder_of_${variable}}")
  endforeach()

  string(REGEX MATCHALL "target_include_directories[ \t]*\\([^)]*\\)" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX MATCHALL "[^ \t\r\n()]+" words "${call}")
    list(GET words 1 target)
    if(target MATCHES "${test_targets}")
      continue()
    endif()
    list(SUBLIST words 2 -1 words)
    set(scope PRIVATE)
    foreach(word IN LISTS words)
      if(word MATCHES "^(PUBLIC|PRIVATE|INTERFACE)$")
        set(scope ${word})
        continue()
      endif()
      if(word MATCHES "^(SYSTEM|BEFORE|AFTER)$")
        continue()
      endif()
      # Generator expressions, the build tree and outside packages are not folders of the tree.
      folders_of_word("${word}" word_folders)
      foreach(folder IN LISTS word_folders)
        get_filename_component(folder "${folder}" ABSOLUTE)
        file(RELATIVE_PATH folder "${ROOT}" "${folder}")
        if(folder MATCHES "^\\.\\." OR folder STREQUAL "")
          continue()
        endif()
        list(APPEND include_roots "${folder}")
        path_rank("${folder}" rank)
        set(beside_list FALSE)
        if(folder STREQUAL list_folder OR folder MATCHES "^${list_folder}/" OR list_folder STREQUAL "")
          # A CMakeLists.txt above several libraries (Source/Private/Data) names their folders.
          set(beside_list TRUE)
        endif()
        if(NOT rank STREQUAL "" AND NOT own STREQUAL "" AND rank GREATER own AND NOT beside_list)
          list(APPEND faults "${relative}: ${target} has ${folder} of a higher layer on its include path (${rank} above ${own})")
        endif()
        if(folder MATCHES "(^|/)Include$")
          continue()
        endif()
        if(target IN_LIST test_only_targets OR own_folder IN_LIST programs)
          continue()
        endif()
        if(NOT scope STREQUAL "PRIVATE")
          list(APPEND faults "${relative}: ${target} puts ${folder} on its users' include path (${scope}, only Include folders go there)")
        endif()
        if(NOT beside_list AND NOT (NOT own_folder STREQUAL "" AND folder MATCHES "^${own_folder}/"))
          list(APPEND faults "${relative}: ${target} has ${folder}, a private folder of another library, on its include path")
        endif()
      endforeach()
    endforeach()
  endforeach()

  string(REGEX MATCHALL "target_link_libraries[ \t]*\\([^)]*\\)" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX MATCHALL "[^ \t\r\n()]+" words "${call}")
    list(GET words 1 target)
    if(target MATCHES "${test_targets}" OR target IN_LIST test_only_targets)
      continue()
    endif()
    list(SUBLIST words 2 -1 words)
    foreach(word IN LISTS words)
      if(word IN_LIST test_only_targets AND NOT word MATCHES "^${target}\\.(Internal|Private)$")
        list(APPEND faults "${relative}: ${target} links ${word}, a target for tests")
      endif()
    endforeach()
  endforeach()
endforeach()

# Where an include line lands: every file of the tree under a folder on some include path,
# by its path below that folder (at_<path>, the files in the tree's order).
list(REMOVE_DUPLICATES include_roots)
foreach(folder IN LISTS include_roots)
  set("root_${folder}" TRUE)
endforeach()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.cpp")
set(headers "")
foreach(file IN LISTS files)
  file(RELATIVE_PATH relative "${ROOT}" "${file}")
  if(relative MATCHES "${not_layers}" OR relative MATCHES "\\.cpp$")
    continue()
  endif()
  set(folder "${relative}")
  while(folder MATCHES "/")
    string(REGEX REPLACE "/[^/]*$" "" folder "${folder}")
    if(DEFINED "root_${folder}" OR folder MATCHES "(^|/)(Include|Internal)$")
      string(LENGTH "${folder}/" length)
      string(SUBSTRING "${relative}" ${length} -1 below)
      list(APPEND "at_${below}" "${relative}")
    endif()
  endwhile()
endforeach()

# The files. Each include line lands in the including library, in another library's
# Include folder, or outside the tree (the standard library, outside packages); it is
# ranked by the library folder of the file it lands on, and by its prefix when it lands
# outside the tree. A file's own rank is its library folder's; a public header outside the
# listed folders takes its prefix's.
set(checked 0)
foreach(file IN LISTS files)
  file(RELATIVE_PATH relative "${ROOT}" "${file}")
  if(relative MATCHES "${not_layers}")
    continue()
  endif()
  set(public FALSE)
  if(relative MATCHES "(^|/)Include/([^/]+)/")
    set(public TRUE)
  endif()
  library_of("${relative}" own_folder own)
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
  get_filename_component(folder "${relative}" DIRECTORY)
  build_folder("${relative}" own_build)
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]" ignored "${line}")
    set(quoted "${CMAKE_MATCH_1}")
    set(included "${CMAKE_MATCH_2}")
    # Internal headers are on the include path of their own library only.
    if(public AND included MATCHES "(^|/)Internal/")
      list(APPEND faults "${relative}: includes the internal header <${included}>")
      continue()
    endif()
    # A quoted include looks beside the including file first.
    set(landings "")
    if(quoted STREQUAL "\"" AND EXISTS "${ROOT}/${folder}/${included}")
      get_filename_component(beside "${ROOT}/${folder}/${included}" ABSOLUTE)
      file(RELATIVE_PATH beside "${ROOT}" "${beside}")
      set(landings "${beside}")
    elseif(DEFINED "at_${included}")
      set(landings "${at_${included}}")
    endif()
    set(rank "")
    set(private_landing "")
    foreach(landing IN LISTS landings)
      if(NOT own_folder STREQUAL "" AND landing MATCHES "^${own_folder}/")
        # Unless a library folder nested in the including library's holds one of the two.
        nested_library("${landing}" "${own_folder}" landing_nested)
        nested_library("${relative}" "${own_folder}" own_nested)
        if(landing_nested STREQUAL own_nested)
          set(rank ${own})
          set(private_landing "")
          break()
        endif()
      endif()
      # A part ranked apart sees the library (or program) that holds it.
      library_of("${landing}" landing_folder landing_rank)
      set(home FALSE)
      if(NOT landing_folder STREQUAL "" AND own_folder MATCHES "^${landing_folder}/")
        # A library of a build file of its own does not.
        nested_library("${relative}" "${landing_folder}" own_nested)
        nested_library("${landing}" "${landing_folder}" landing_nested)
        if(own_nested STREQUAL landing_nested)
          set(home TRUE)
        endif()
      endif()
      foreach(program IN LISTS programs)
        if(own_folder MATCHES "^${program}(/|$)" AND landing MATCHES "^${program}/")
          set(home TRUE)
        endif()
      endforeach()
      if(NOT home AND NOT own_build STREQUAL "")
        build_folder("${landing}" landing_build)
        if(landing_build STREQUAL own_build)
          set(home TRUE)
        endif()
      endif()
      if(home)
        set(rank ${landing_rank})
        set(private_landing "")
        break()
      endif()
      if(landing MATCHES "(^|/)Include/" AND rank STREQUAL "")
        library_of("${landing}" landing_folder rank)
        if(rank STREQUAL "")
          include_rank("${included}" rank)
        endif()
      elseif(private_landing STREQUAL "")
        set(private_landing "${landing}")
      endif()
    endforeach()
    if(rank STREQUAL "" AND NOT private_landing STREQUAL "")
      library_of("${private_landing}" landing_folder landing_rank)
      nested_library("${private_landing}" "${landing_folder}" nested)
      if(NOT nested STREQUAL "")
        set(landing_folder "${nested}")
      endif()
      if(landing_folder STREQUAL "")
        set(landing_folder "no library")
      endif()
      list(APPEND faults "${relative}: includes <${included}>, a private header of ${landing_folder} (${private_landing})")
      continue()
    endif()
    if(landings STREQUAL "")
      include_rank("${included}" rank)
    endif()
    if(NOT rank STREQUAL "" AND rank GREATER own)
      list(APPEND faults "${relative}: includes <${included}> of a higher layer (${rank} above ${own})")
    endif()
  endforeach()
endforeach()

# The tree's order: DEVELOPER-NOTES.md opens with a table of the folders that hold
# libraries, bottom first ("| `Folder` | lowest-highest | ... |" under "## The tree, bottom to
# top"). Each row's ranks are those of the ranked library folders under it that exist; the rows
# climb by their lowest rank, then their highest; every ranked folder of the tree lies under a
# row (Dalvo, which stands apart, excepted).
set(order_apart "Dalvo")
if(EXISTS "${ROOT}/DEVELOPER-NOTES.md")
  file(STRINGS "${ROOT}/DEVELOPER-NOTES.md" note_lines)
  set(in_table FALSE)
  set(rows "")
  foreach(line IN LISTS note_lines)
    if(line MATCHES "^## ")
      if(line STREQUAL "## The tree, bottom to top")
        set(in_table TRUE)
      elseif(in_table)
        break()
      endif()
      continue()
    endif()
    if(in_table AND line MATCHES "^\\| `([^`]+)` \\| ([0-9]+)(-([0-9]+))? \\|")
      set(high "${CMAKE_MATCH_4}")
      if(high STREQUAL "")
        set(high "${CMAKE_MATCH_2}")
      endif()
      list(APPEND rows "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}=${high}")
    endif()
  endforeach()
  if(rows STREQUAL "")
    list(APPEND faults "DEVELOPER-NOTES.md: no table of the tree's order under \"## The tree, bottom to top\"")
  endif()
  set(previous_low -1)
  set(previous_high -1)
  set(previous_folder "")
  set(row_folders "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "^(.*)=([0-9]+)=([0-9]+)$" ignored "${row}")
    set(row_folder "${CMAKE_MATCH_1}")
    set(stated_low "${CMAKE_MATCH_2}")
    set(stated_high "${CMAKE_MATCH_3}")
    list(APPEND row_folders "${row_folder}")
    set(low "")
    set(high "")
    foreach(entry IN LISTS ranked_folders layer4_folders)
      string(REGEX MATCH "^(.*)=([0-9]+)$" ignored "${entry}")
      set(folder "${CMAKE_MATCH_1}")
      set(rank "${CMAKE_MATCH_2}")
      if((folder STREQUAL row_folder OR folder MATCHES "^${row_folder}/") AND IS_DIRECTORY "${ROOT}/${folder}")
        if(low STREQUAL "" OR rank LESS low)
          set(low ${rank})
        endif()
        if(high STREQUAL "" OR rank GREATER high)
          set(high ${rank})
        endif()
      endif()
    endforeach()
    if(low STREQUAL "")
      list(APPEND faults "DEVELOPER-NOTES.md: the tree's order names ${row_folder}, which holds no ranked library")
      continue()
    endif()
    if(NOT stated_low EQUAL low OR NOT stated_high EQUAL high)
      if(low EQUAL high)
        set(expected "${low}")
      else()
        set(expected "${low}-${high}")
      endif()
      list(APPEND faults "DEVELOPER-NOTES.md: the tree's order gives ${row_folder} ranks ${stated_low}-${stated_high}, its libraries stand at ${expected}")
    endif()
    if(low LESS previous_low OR (low EQUAL previous_low AND high LESS previous_high))
      list(APPEND faults "DEVELOPER-NOTES.md: the tree's order lists ${row_folder} (${low}-${high}) after ${previous_folder} (${previous_low}-${previous_high}), which stands higher")
    endif()
    set(previous_low ${low})
    set(previous_high ${high})
    set(previous_folder "${row_folder}")
  endforeach()
  foreach(entry IN LISTS ranked_folders layer4_folders)
    string(REGEX MATCH "^(.*)=([0-9]+)$" ignored "${entry}")
    set(folder "${CMAKE_MATCH_1}")
    if(NOT IS_DIRECTORY "${ROOT}/${folder}" OR NOT rows)
      continue()
    endif()
    set(listed FALSE)
    foreach(row_folder IN LISTS row_folders order_apart)
      if(folder STREQUAL row_folder OR folder MATCHES "^${row_folder}/")
        set(listed TRUE)
      endif()
    endforeach()
    if(NOT listed)
      list(APPEND faults "DEVELOPER-NOTES.md: the tree's order has no row for ${folder}")
    endif()
  endforeach()
endif()

if(checked EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no header or source of a layer found under ${ROOT}")
endif()
if(faults)
  foreach(fault IN LISTS faults)
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} includes, include paths, links and rows of the tree's order break the layer order")
endif()
message(STATUS "CheckLayers: ${checked} headers and sources keep the layer order")
