// Client queries: the query manager begins and ends the pooled queries
// that cover them, inside a pass without ending it.

#include "backend/context/context.h"

namespace vexa {

void VexaContext::beginQuery(const Rc<VexaQuery>& query) {
  m_queries->enableQuery(*m_cmdList, query);
}

void VexaContext::endQuery(const Rc<VexaQuery>& query) {
  m_queries->disableQuery(*m_cmdList, query);
}

void VexaContext::writeTimestamp(const Rc<VexaQuery>& query) {
  m_queries->writeTimestamp(*m_cmdList, query);
}

}  // namespace vexa
