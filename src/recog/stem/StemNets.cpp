#include "recog/stem/StemNets.h"

#include "recog/nets/Duzirir.h"

namespace cant::recog {

int CEngineStemNets::ClassifyStemMiddle(int x, int y, int width, int height) {
  return engine_.ClassifyStemMiddle(x, y, width, height).label;
}
int CEngineStemNets::ClassifyNotehead(int x, int y, int width, int height) {
  return engine_.ClassifyNotehead(x, y, width, height).label;
}
int CEngineStemNets::ClassifySolidNotehead(int x, int y, int width, int height) {
  return engine_.ClassifySolidNotehead(x, y, width, height).label;
}
int CEngineStemNets::ClassifyStemNote(bool onLine, int x, int y, int width, int height) {
  return onLine ? engine_.ClassifyStemNoteOnLine(x, y, width, height).label
                : engine_.ClassifyStemNoteInSpace(x, y, width, height).label;
}

int StemPageContext::AskStemMiddle(int x, int y, int w, int h) {
  ++netQueries;
  return nets ? nets->ClassifyStemMiddle(x, y, w, h) : kNetReject;
}
int StemPageContext::AskNotehead(int x, int y, int w, int h) {
  ++netQueries;
  return nets ? nets->ClassifyNotehead(x, y, w, h) : kNetReject;
}
int StemPageContext::AskSolidNotehead(int x, int y, int w, int h) {
  ++netQueries;
  return nets ? nets->ClassifySolidNotehead(x, y, w, h) : kNetReject;
}

}  // namespace cant::recog
