{"layer": {"version": "1.0", "name": "L", "srid": "urn:ogc:def:crs:EPSG::3794", "boundingBox": {"min_x": 0, "max_x": 10, "min_y": 0, "max_y": 10}},
 "rasters": [{"path": "missing.tif", "colormap": "Gray", "label": "a", "isAbsoluteValues": false, "isHistogramEqualizationEnabled": false,
  "isShowZeroValues": false, "isTextureFilteringEnabled": false, "isVisible": true, "customColormapKey": "", "customColormap": false,
  "histogramCdfCutoff": 0, "colorIndices": [], "maxValueLimit": 0, "minValueLimit": 0, "opacity": 1, "rasterColoring": "Colormap",
  "staticColorValue": {"r": 0, "g": 0, "b": 0, "a": 1}}]}
