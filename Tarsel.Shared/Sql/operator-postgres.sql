-- The operator database on PostgreSQL with PostGIS, schema dbo: the tables and columns the
-- program reads and writes (quoted names, as its PostgreSQL statements spell them), geometry
-- in EPSG:3794. Run once on an empty database: psql -v ON_ERROR_STOP=1 -f operator-postgres.sql
-- Times are timestamptz: the program's sessions read and write them in UTC.

CREATE EXTENSION IF NOT EXISTS postgis;
CREATE SCHEMA dbo;

-- Users and their roles: the sign-in's record of every user.
CREATE TABLE dbo."Users" (
    "UserId" text PRIMARY KEY,
    "UserRole" text,
    "UserType" text
);

-- The data sources, their databases and the layers' styles.
CREATE TABLE dbo."Sources" (
    "Name" text PRIMARY KEY,
    "Type" text NOT NULL,
    "IsValid" integer NOT NULL DEFAULT 1,
    "LastUpdate" text,
    "RefreshSpan" integer,
    "SourceConnectionType" text,
    "TargetConnectionType" text,
    "SourceConnection" text,
    "TargetConnection" text,
    "AttributeMap" text,
    "AttributeSchema" text,
    "GeometryStyle" text,
    "Enabled" integer NOT NULL DEFAULT 1,
    "LastError" text
);
CREATE TABLE dbo."Databases" (
    "Key" text PRIMARY KEY,
    "Type" text,
    "ConnectionString" text,
    "Driver" text
);
CREATE TABLE dbo."Layers" (
    "Name" text PRIMARY KEY,
    "Type" text,
    "AttributeMap" text,
    "AttributeSchema" text,
    "GeometryStyle" text
);

-- Base maps and the system's configuration.
CREATE TABLE dbo."Basemaps" (
    "Id" integer PRIMARY KEY,
    "Name" text,
    "Type" text,
    "Url" text
);
CREATE TABLE dbo."Configuration" (
    "Key" text PRIMARY KEY,
    "Value" text
);

-- LiDAR acquisitions: the footprint of each, its file and when it was flown.
CREATE TABLE dbo."Lidar" (
    "Id" integer PRIMARY KEY,
    "Uuid" varchar(40),
    "Name" text,
    "Source" text,
    "Path" text,
    "Acquired" timestamptz,
    "Srid" integer,
    "Shape" geometry(PolygonZ, 3794)
);

-- Restrictions (their validity and metadata are JSON texts), clearances and span clearances.
CREATE TABLE dbo."Restrictions" (
    "Id" integer PRIMARY KEY,
    "Uuid" varchar(40),
    "Source" text,
    "SourceId" text,
    "Name" text,
    "Description" text,
    "Validity" text,
    "Metadata" text,
    "Shape" geometry(PolygonZ, 3794)
);
CREATE TABLE dbo."Clearances" (
    "Id" integer PRIMARY KEY,
    "Uuid" varchar(40),
    "Name" text,
    "Offset" double precision,
    "Shape" geometry(PolygonZ, 3794)
);
CREATE TABLE dbo."SpanClearances" (
    "Id" integer PRIMARY KEY,
    "Uuid" varchar(40),
    "Name" text,
    "Use" boolean,
    "PowerlineId" bigint,
    "SpanId" integer,
    "Year" integer,
    "Ledra" text,
    "Shape" geometry(PolygonZ, 3794)
);

-- The corrections of the terrain and canopy-height products.
CREATE TABLE dbo."Dtm" (
    "Id" integer PRIMARY KEY,
    "Uuid" varchar(40),
    "Note" text,
    "Shape" geometry(PolygonZ, 3794)
);
CREATE TABLE dbo."Chm" (
    "Id" integer PRIMARY KEY,
    "Uuid" varchar(40),
    "Note" text,
    "Shape" geometry(PolygonZ, 3794)
);

-- Tasks, work orders, activities and their links to the work orders.
CREATE TABLE dbo."Tasks" (
    "Id" integer PRIMARY KEY,
    "Uuid" varchar(40),
    "Name" text,
    "Status" text,
    "Inserted" timestamptz,
    "Updated" timestamptz,
    "UserId" text
);
CREATE TABLE dbo."WorkOrders" (
    "Id" integer PRIMARY KEY,
    "Uuid" varchar(40),
    "Number" text,
    "Status" text,
    "Inserted" timestamptz,
    "Updated" timestamptz
);
CREATE TABLE dbo."Activities" (
    "Id" integer PRIMARY KEY,
    "Uuid" varchar(40),
    "Name" text,
    "Type" text,
    "Status" text,
    "DetectionDate" timestamptz,
    "Inserted" timestamptz,
    "Updated" timestamptz,
    "UserId" text,
    "Shape" geometry(PolygonZ, 3794)
);
CREATE TABLE dbo."ActivityLink" (
    "Id" integer PRIMARY KEY,
    "ActivityId" integer REFERENCES dbo."Activities" ("Id") ON DELETE CASCADE,
    "MxWoNum" text,
    "MxWoNumParent" text,
    "MxStatus" text,
    "Inserted" timestamptz,
    "Updated" timestamptz
);
