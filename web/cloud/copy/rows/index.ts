// The copy rows of each language that has them, by the code its translation uses.
import de from './de';
import es from './es';
import fr from './fr';
import it from './it';
import ja from './ja';
import ko from './ko';
import nl from './nl';
import pl from './pl';
import ptBR from './ptBR';
import ru from './ru';
import tr from './tr';
import uk from './uk';
import id from './id';
import sv from './sv';
import da from './da';
import no from './no';
import fi from './fi';
import cs from './cs';
import ptPT from './ptPT';
import sk from './sk';
import ro from './ro';
import hu from './hu';
import hr from './hr';
import sl from './sl';
import el from './el';
import ca from './ca';
import ar from './ar';
import he from './he';
import th from './th';
import ms from './ms';
import hi from './hi';
import ur from './ur';
import bn from './bn';
import mr from './mr';
import ta from './ta';
import gu from './gu';
import te from './te';
import pa from './pa';
import kn from './kn';
import ml from './ml';
import or from './or';
import type { CopyRows } from './types';
import vi from './vi';

export type { CopyRows } from './types';

export const copyRows: Readonly<Record<string, CopyRows>> = {
  de,
  or,
  ml,
  kn,
  pa,
  te,
  gu,
  ta,
  mr,
  bn,
  ur,
  hi,
  ms,
  th,
  he,
  ar,
  ca,
  el,
  sl,
  hr,
  hu,
  ro,
  sk,
  'pt-PT': ptPT,
  cs,
  fi,
  no,
  da,
  sv,
  id,
  uk,
  es,
  fr,
  it,
  ja,
  ko,
  nl,
  pl,
  'pt-BR': ptBR,
  ru,
  tr,
  vi,
};
