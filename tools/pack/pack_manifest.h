// The manifest from which kestrune-pack builds a package.
#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "package_writer.h"

struct PackTarget {
    TargetEntry entry;  // imagePath holds the image file, resolved against the manifest
    int line = 0;       // line of the [target] header
    int imageLine = 0;
    int endLine = 0;  // lines of end and area, for their errors
    int areaLine = 0;
    bool hasEnd = false;
    bool hasCheckEnd = false;
    bool hasArea = false;
    bool hasCheckValue = false;
    uint32_t imageLength = 0;  // filled by CompleteTargets
};

struct PackManifest {
    std::string path;
    PackageHeader header;        // title, tool, product fields, key, counts, flags, options
    bool hasImageCount = false;  // an explicit image_count overrides the number of rows
    uint32_t imageCountField = 0;
    std::string lineEnd = "\n";
    std::vector<PackTarget> targets;
};

// Reads the manifest. 1 success, 0 failure with error "FILE:LINE: what is wrong".
int ReadPackManifest(const std::string& path, PackManifest& manifest, std::string& error);
// The same over a manifest's text, or a stream of it; path names it in the
// errors and is the folder that image paths are relative to.
int ReadPackManifestText(const std::string& path, const std::string& text, PackManifest& manifest, std::string& error);
int ReadPackManifestStream(const std::string& path, std::istream& in, PackManifest& manifest, std::string& error);

// Measures each image, derives end, area, check end and check value where the
// manifest leaves them out, and checks them. 1 success, 0 failure with error.
int CompleteTargets(PackManifest& manifest, std::string& error);

// What kestrune-pack writes for a read (and completed) manifest.
PackLayout ManifestLayout(const PackManifest& manifest);
