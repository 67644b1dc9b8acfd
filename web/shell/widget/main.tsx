import { mountPage } from '../boot/mountPage';
import { Widget } from './Widget';
import '../widget.css';

mountPage(<Widget />);
