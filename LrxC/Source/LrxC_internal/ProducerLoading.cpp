/*
 * Turns each holder's path into an aggregate, lets the settings judge it, and adds an admitted one
 * to the list before its holder is marked used. Only after the whole walk are the list's count and
 * the holders' states checked.
 */
#include "ProducerLoading.h"

#include "Aggregate.h"
#include "Producer.h"
#include "TlLoadingSettings.h"
#include "llk/ObjectList.h"

namespace lrx {

bool AdmitsProducer(const TlLoadingSettings* settings, cAggregate* aggregate)
{
    if (aggregate->TlType() != kTlTypeMixed && !settings->IsTlTypeEnabled(aggregate->TlType()))
        return false;
    char vendor[256] = {};
    // The producer is offered 255 of the 256 bytes, so the last zero stays and the vendor text is
    // terminated even when it fills the space.
    size_t size = sizeof vendor - 1;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    if (!aggregate->Producer()->GCGetInfo(TL_INFO_VENDOR, &type, vendor, &size))
        return false;
    return settings->IsVendorEnabled(vendor);
}

int32_t LoadProducers(TlLoadingSettings* settings, cGlobal* context, llk::cObjectList* aggregates)
{
    llk::cObjectList* holders = settings->Holders();
    for (uint32_t i = 0; i < holders->Count(); ++i) {
        auto* holder = static_cast<CtiPathHolder*>(holders->ObjectAt(i));
        cAggregate* aggregate = cAggregate::Create(holder->Path(), context);
        if (!aggregate || !AdmitsProducer(settings, aggregate))
            continue;
        if (aggregates->Add(aggregate) != 0)
            return 2;
        holder->MarkUsed();
    }
    // Tested first, so 202 wins over 203 when both would apply.
    if (aggregates->Count() == 0)
        return 202;
    for (uint32_t i = 0; i < holders->Count(); ++i)
        if (!static_cast<CtiPathHolder*>(holders->ObjectAt(i))->State())
            return 203;
    return 0;
}

} // namespace lrx
