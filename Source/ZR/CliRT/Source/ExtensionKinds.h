#pragma once

#include <ZR/Interfaces/Ext/IDataMonitor.h>
#include <ZR/Interfaces/Ext/IDataProcessor.h>
#include <ZR/Interfaces/Ext/IHttpProcessor.h>
#include <ZR/Interfaces/Ext/ISpatioTemporalReplicator.h>
#include <ZR/Interfaces/Ext/IWorkspaceDataProcessor.h>
