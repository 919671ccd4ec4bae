// SPDX-License-Identifier: GPL-3.0-or-later
/* The radio layer: the contract between Ormelin and every libormelin-ril.so.
 *
 * A radio library exports the three entry points below with C linkage and default
 * visibility. The program loads it by the bare name "libormelin-ril.so" for each query
 * and unloads it afterwards, so a library must survive thousands of
 * load/initialise/query/deinitialise/unload cycles without leaking threads, descriptors
 * or memory (link it with -z nodelete when it starts threads or uses libraries that do).
 */
#ifndef ORMELIN_RIL_H
#define ORMELIN_RIL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORMELIN_RIL_EXPORT __attribute__((visibility("default")))

/* Result callback. Runs on a thread of the radio layer's own, at any time between
 * RIL_Initialize and the return of RIL_Deinitialize, never after.
 *  code       0: success; anything else: the request failed (RIL_RESULT_* below where one
 *             fits; data may be null).
 *  commandId  the value RIL_GetCellTowerInfo returned for the request.
 *  data/size  the answer, valid only during the call. For a cell tower answer with
 *             code 0 it is the 140-byte record described below.
 *  param      the value given to RIL_Initialize. */
typedef void (*RILRESULTCALLBACK)(
    uint32_t code, int32_t commandId, const void* data, uint32_t size, void* param);

/* The cell tower record handed to the callback (all fields unsigned 32-bit little-endian):
 *   offset  0  8 bytes   not used by Ormelin
 *   offset  8  MCC       mobile country code
 *   offset 12  MNC       mobile network code
 *   offset 16  LAC       location area code (the tracking area code on LTE and 5G)
 *   offset 20  CID       cell id
 *   offset 24  116 bytes not used by Ormelin, unless the record is extended (below)
 *
 * The extended record (compatible: a reader that knows only the fields above reads the low 32
 * bits of the cell id and nothing else, and a layer that zeroes the unused bytes, as every layer
 * did, gives a record without extension):
 *   offset  0  RIL_CELLTOWERINFO_EXTENDED_MAGIC: the fields below are set
 *   offset 24  CID_HIGH  bits 32-63 of the cell id (a 5G NR cell id takes 36 bits)
 *   offset 28  NEIGHBOURS the number of neighbouring cells that follow, 0 to
 *                        RIL_CELLTOWERINFO_MAX_NEIGHBOURS
 *   offset 32  the neighbouring cells, RIL_CELLTOWERINFO_NEIGHBOUR_SIZE bytes each:
 *              MCC, MNC, LAC (or TAC), CID, CID_HIGH, in this order. A neighbour whose MCC is 0
 *              is in the serving cell's network (its MCC and MNC).
 * A tracking area code takes 24 bits on 5G, so the LAC field holds it whole.
 * Cell ids that modems report when they know nothing (0, 65535, 268435455, 4294967295,
 * 2^36 - 1) name no cell; a layer reports RIL_RESULT_NO_CELL rather than such a serving cell
 * and leaves such neighbours out. */
#define RIL_CELLTOWERINFO_SIZE 140u
#define RIL_CELLTOWERINFO_MCC 8u
#define RIL_CELLTOWERINFO_MNC 12u
#define RIL_CELLTOWERINFO_LAC 16u
#define RIL_CELLTOWERINFO_CID 20u
#define RIL_CELLTOWERINFO_EXTENDED_MAGIC 0x31584543u /* "CEX1" little-endian */
#define RIL_CELLTOWERINFO_CID_HIGH 24u
#define RIL_CELLTOWERINFO_NEIGHBOURS 28u
#define RIL_CELLTOWERINFO_NEIGHBOUR_FIRST 32u
#define RIL_CELLTOWERINFO_NEIGHBOUR_SIZE 20u
#define RIL_CELLTOWERINFO_MAX_NEIGHBOURS 5u

/* Notification callback: the event-driven path. A program that wants to hear of changes passes
 * one as RIL_Initialize's onNotify, with the classes it wants in notificationClasses; a layer
 * that offers them (see RIL_NotificationClasses) calls it on a thread of its own, between
 * RIL_Initialize and the return of RIL_Deinitialize, never after. A layer that offers none
 * ignores both arguments, as every layer did before.
 *  code       RIL_NOTIFY_CELL_CHANGED: the serving cell changed. data/size is the cell tower
 *             record of the new serving cell (plain or extended, as above), or null/0 when it is
 *             not known (no network).
 *             RIL_NOTIFY_ENDED: the layer can notify nothing more (its bus went away); no
 *             notification follows, and data/size are null/0. Sent once, to a program that asked
 *             for any class; the program then asks with RIL_GetCellTowerInfo now and then.
 *             Programs written before it ignore a code they do not know.
 *  param      the value given to RIL_Initialize.
 * After RIL_Initialize, a layer sends the serving cell as soon as it knows it, then each change. */
typedef void (*RILNOTIFYCALLBACK)(uint32_t code, const void* data, uint32_t size, void* param);
#define RIL_NOTIFY_CELL_CHANGED 1u /* as a code, and as a bit of notificationClasses */
#define RIL_NOTIFY_ENDED 0x80000000u /* as a code only, never a class */

/* Why a layer gives no cell, so that the program can tell the user. RIL_Initialize's failures:
 * any other non-zero value is a reason of the layer's own. */
#define RIL_INIT_NO_BUS 1u /* the system bus cannot be reached */
#define RIL_INIT_NO_SERVICE 2u /* the modem service does not answer: it is not running */
#define RIL_INIT_NO_MODEM 3u /* the modem service knows no modem */
/* Failure codes of the result callback; any other non-zero code is a failure of the layer's own. */
#define RIL_RESULT_SERVICE_FAILED 1u /* the modem service failed, or did not answer in time */
#define RIL_RESULT_NOT_AUTHORISED 2u /* the system refused this user the modem's location */
#define RIL_RESULT_NO_CELL 3u /* no network: not registered, or the cell is not known yet */

/* Opens the radio layer. Returns 0 and sets *handle on success; any other value is a
 * failure (RIL_INIT_* above where one fits), *handle is then unusable and RIL_Deinitialize
 * must not be called.
 * index: port index (Ormelin passes 1); onNotify: a RILNOTIFYCALLBACK or null;
 * notificationClasses: the RIL_NOTIFY_* bits wanted, 0 for none (queries only). */
ORMELIN_RIL_EXPORT int32_t RIL_Initialize(uint32_t index, RILRESULTCALLBACK onResult, void* onNotify,
    uint32_t notificationClasses, void* param, void** handle);

/* Starts a request for the serving cell and returns at once with its command identifier
 * (negative when the request could not be started). The answer arrives later through the
 * result callback. */
ORMELIN_RIL_EXPORT int32_t RIL_GetCellTowerInfo(void* handle);

/* Ends the use of the handle: pending requests are abandoned or answered, the layer's
 * thread is joined, and no callback runs after this returns. Returns 0. */
ORMELIN_RIL_EXPORT int32_t RIL_Deinitialize(void* handle);

/* Optional: the RIL_NOTIFY_* classes this layer can notify now (0: none; the program then asks
 * with RIL_GetCellTowerInfo now and then). A layer without this entry point notifies nothing. */
ORMELIN_RIL_EXPORT uint32_t RIL_NotificationClasses(void);

/* Entry point types, for loaders that look the functions up by name. */
typedef int32_t (*RIL_InitializeFn)(uint32_t, RILRESULTCALLBACK, void*, uint32_t, void*, void**);
typedef int32_t (*RIL_GetCellTowerInfoFn)(void*);
typedef int32_t (*RIL_DeinitializeFn)(void*);
typedef uint32_t (*RIL_NotificationClassesFn)(void);

#ifdef __cplusplus
}
#endif

#endif
